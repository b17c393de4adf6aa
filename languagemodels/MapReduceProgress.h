#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The step a long-meeting notes run is at, for the notes view. One instance,
// made by the application object and handed to the notes engines and the view;
// main thread only. `fraction` (0…1) is absent whenever `message` is.
class MapReduceProgress : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<QString>& message() const { return m_message; }
    std::optional<double> fraction() const { return m_fraction; }

    void set(const QString& message, double fraction);
    void clear();

signals:
    void messageChanged();
    void fractionChanged();

private:
    std::optional<QString> m_message;
    std::optional<double> m_fraction;
};
