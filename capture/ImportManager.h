#pragma once

#include "platform/UserFacingError.h"

#include <QCoroTask>
#include <QObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

class RecordingStore;

// Turns an existing audio or video file into a new meeting of the library.
// Outcomes reach the user only through `status` and `lastImportedId`. The open
// dialog that picks the file is on the view side (capture/views/ImportPanel.h).
// A copy or metadata write that fails (a full disk in the free-space words)
// leaves nothing behind: the new folder goes, and no meeting is listed.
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

    // Why an import failed; the text is the failed status's message.
    class ImportError : public UserFacingError {
    public:
        enum class Kind { unsupportedExtension, copyFailed, probeFailed, notReadable, notPlayable };

        static ImportError unsupportedExtension(const QString& extension);
        static ImportError copyFailed(const QString& detail);
        static ImportError probeFailed(const QString& detail);
        static ImportError notReadable();
        static ImportError notPlayable();

        Kind kind() const noexcept { return m_kind; }

    private:
        ImportError(Kind kind, QString message) : UserFacingError(std::move(message)), m_kind(kind) {}
        Kind m_kind;
    };

    explicit ImportManager(QObject* parent = nullptr);
    ~ImportManager() override;

    // Lower-case extensions without dot.
    static const QSet<QString>& supportedExtensions();

    const Status& status() const;
    const std::optional<QUuid>& lastImportedId() const;

    QCoro::Task<> importFile(const QString& filePath, RecordingStore& store);
    // failed -> idle, forgetting the failures shown; anything else stays.
    void dismissError();

signals:
    void statusChanged();
    void lastImportedIdChanged();

private:
    struct Failure {
        QString fileName;
        QString message;
    };
    void setStatus(Status status);
    void fail(const QString& filePath, const QString& message);
    // Every failure since the last dismissError(), so files dropped together
    // each get their message, not only the last one.
    Status failedStatus() const;

    Status m_status;
    std::optional<QUuid> m_lastImportedId;
    QList<Failure> m_failures;
};
