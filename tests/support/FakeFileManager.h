#pragma once

#include <QObject>
#include <QStringList>

// The freedesktop file manager service on the test's private session bus,
// noting what it was asked to show. Registered for its lifetime; main thread.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    FakeFileManager();
    ~FakeFileManager() override;

    // False when the bus or the service name could not be had.
    bool isRegistered() const { return m_registered; }

    QStringList shown;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId);

private:
    bool m_registered = false;
};
