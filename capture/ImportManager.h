#pragma once

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

class QWidget;
class RecordingStore;

// Turns an existing audio or video file into a new meeting of the library.
// Outcomes reach the user only through `status` and `lastImportedId`.
class ImportManager : public QObject {
    Q_OBJECT
public:
    struct Status {
        enum class Kind { copying, failed, idle, finalizing };
        Kind kind = Kind::idle;
        double progress = 0;  // copying
        QString message;      // failed

        static Status idle() { return {}; }
        static Status copying(double progress) { return {Kind::copying, progress, {}}; }
        static Status failed(QString message) { return {Kind::failed, 0, std::move(message)}; }
        static Status finalizing() { return {Kind::finalizing, 0, {}}; }
        // The import controls are disabled while busy.
        bool isBusy() const { return kind == Kind::copying || kind == Kind::finalizing; }
        bool operator==(const Status&) const = default;
    };

    explicit ImportManager(QObject* parent = nullptr);
    ~ImportManager() override;

    // Lower-case extensions without dot.
    static const QSet<QString>& supportedExtensions();

    const Status& status() const;
    const std::optional<QUuid>& lastImportedId() const;

    // Shows the open dialog (over `window` when given) and imports the chosen file.
    QCoro::Task<> presentImporter(RecordingStore& store, QWidget* window = nullptr);
    QCoro::Task<> importFile(const QString& filePath, RecordingStore& store);
    // failed -> idle; anything else stays.
    void dismissError();

signals:
    void statusChanged();
    void lastImportedIdChanged();
};
