#pragma once

#include "library/SettingsEnums.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class RecordingStore;
struct Recording;

// Runs one transcription job at a time, across all meetings, and publishes its
// progress for the views. Every case but `idle` names the meeting it is about.
class TranscriptionManager : public QObject {
    Q_OBJECT
public:
    struct Status {
        enum class Kind { extractingAudio, uploading, processing, done, failed, idle };
        Kind kind = Kind::idle;
        QUuid recordingId;
        double fraction = 0;                 // uploading
        QDateTime startedAt;                 // processing
        double estimatedTotal = 0;           // processing, seconds
        QString message;                     // processing, failed
        std::optional<double> realFraction;  // processing

        static Status idle() { return {}; }
        static Status failed(const QUuid& id, QString message)
        {
            Status status;
            status.kind = Kind::failed;
            status.recordingId = id;
            status.message = std::move(message);
            return status;
        }
        std::optional<QUuid> recording() const
        {
            return kind == Kind::idle ? std::nullopt : std::optional<QUuid>(recordingId);
        }
        bool isWorking() const
        {
            return kind == Kind::extractingAudio || kind == Kind::uploading || kind == Kind::processing;
        }
        bool operator==(const Status&) const = default;
    };

    explicit TranscriptionManager(QObject* parent = nullptr);

    const Status& status() const { return m_status; }

    // True while this meeting's job extracts, uploads or processes.
    bool isTranscribing(const QUuid& recordingId) const;

    // Runs the whole job and returns when it has ended (saved or failed); returns
    // at once, changing nothing, while another job works. Never throws.
    QCoro::Task<> transcribe(Recording recording, RecordingStore& store, std::optional<QString> language,
                             std::optional<TranscriptionSource> sourceOverride);

    // failed -> idle; every other state stays.
    void dismissError();

signals:
    void statusChanged();

private:
    void setStatus(Status status);

    Status m_status;
};
