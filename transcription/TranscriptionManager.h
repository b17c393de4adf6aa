#pragma once

#include "library/LocalWhisperModel.h"
#include "library/SettingsEnums.h"
#include "transcription/DiarizationService.h"
#include "transcription/OpenAITranscriptionEngine.h"
#include "transcription/SpeakerIdentificationService.h"
#include "transcription/TranscriptionEngine.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class HttpClient;
class ModelPreferences;
class RecordingStore;
class SettingsStore;
class WhisperModelManager;
struct Recording;

// Runs one transcription job at a time, across all meetings, and publishes its
// progress for the views. Every case but `idle` names the meeting it is about.
//
// A local job whose model is not on disk first downloads it through the shared
// Whisper model manager, joining that model's download when one runs, and
// shows its progress; cancelling it ends the job without a failure.
// A job extracts the meeting's audio to a file of its own (JobAudio), showing
// how much of the media's time is done (cancelling it ends the job without a
// failure and leaves no file), runs the engine the settings (or the caller)
// chose, confirms the language, labels and names the speakers when the settings
// ask for it (a failure there only leaves them unlabelled), writes transcript,
// language, source, segments and found names into the meeting as the store
// then holds it, saves, and deletes that file. A failure leaves the meeting
// unchanged; the file lives only as long as
// its job, also when the manager goes while the job runs (the program quits):
// the extraction and the engine are stopped and the file removed first. A
// meeting deleted meanwhile is not brought back, and its engine is asked to stop.
// The on-device engine is kept between jobs and released on memory pressure
// when no job runs. Main thread; engines report progress from any thread.
class TranscriptionManager : public QObject {
    Q_OBJECT
public:
    struct Status {
        enum class Kind { downloadingModel, extractingAudio, uploading, processing, done, failed, idle };
        Kind kind = Kind::idle;
        QUuid recordingId;
        double fraction = 0;                 // downloadingModel, extractingAudio, uploading
        QDateTime startedAt;                 // uploading, processing
        // extractingAudio: the media's seconds (0: unknown); uploading: the
        // service's expected processing after the upload; processing: the
        // stage's expected seconds from `startedAt`.
        double estimatedTotal = 0;
        QString message;                     // downloadingModel, processing, failed
        std::optional<double> realFraction;  // processing

        static Status idle() { return {}; }
        static Status downloadingModel(const QUuid& id, double fraction, QString message)
        {
            return {Kind::downloadingModel, id, fraction, {}, 0, std::move(message), {}};
        }
        // `fraction` of `mediaSeconds` extracted.
        static Status extractingAudio(const QUuid& id, double fraction = 0, double mediaSeconds = 0)
        {
            return {Kind::extractingAudio, id, fraction, {}, mediaSeconds, {}, {}};
        }
        static Status uploading(const QUuid& id, double fraction, QDateTime startedAt, double processingSeconds)
        {
            return {Kind::uploading, id, fraction, std::move(startedAt), processingSeconds, {}, {}};
        }
        static Status processing(const QUuid& id, QDateTime startedAt, double estimatedTotal, QString message,
                                 std::optional<double> realFraction)
        {
            return {Kind::processing, id, 0, std::move(startedAt), estimatedTotal, std::move(message), realFraction};
        }
        static Status done(const QUuid& id) { return {Kind::done, id, 0, {}, 0, {}, {}}; }
        static Status failed(const QUuid& id, QString message)
        {
            return {Kind::failed, id, 0, {}, 0, std::move(message), {}};
        }
        std::optional<QUuid> recording() const
        {
            return kind == Kind::idle ? std::nullopt : std::optional<QUuid>(recordingId);
        }
        bool isWorking() const
        {
            return kind == Kind::downloadingModel || kind == Kind::extractingAudio || kind == Kind::uploading
                   || kind == Kind::processing;
        }
        bool operator==(const Status&) const = default;
    };

    // Makes the on-device engine for a model; empty while this build has none,
    // in which case a local job fails with the engine's "not available" text.
    using LocalEngineFactory = std::function<std::shared_ptr<TranscriptionEngine>(LocalWhisperModel)>;
    // Finds who spoke when in a meeting's 16 kHz mono samples; throws on
    // failure, and when `stop` is requested.
    using Diarizer = std::function<QCoro::Task<QList<SpeakerSegment>>(std::vector<float> samples, std::stop_token stop)>;

    static inline const QString deletedMeanwhileMessage =
        QStringLiteral("Recording was deleted before transcription finished.");
    // Follows the service's size refusal of a meeting too long to upload.
    static inline const QString localHasNoSizeLimitText =
        QStringLiteral("Local Whisper has no size limit; choose it in Settings (Ctrl+,).");
    // Why a meeting is refused before its audio is extracted: even silence
    // that long would extract to more than the service takes.
    static QString tooLargeToUploadText(qint64 smallestBytes);
    // The OpenAI service transcribes about this many times faster than the audio plays.
    static constexpr double cloudRealtimeFactor = 3;

    // `settings` holds the cloud service's address and `preferences` gives the
    // source, the local model and the speaker settings as a job reaches them;
    // both must outlive the manager. `diarizer` labels the speakers; empty: a
    // job asked to label them leaves them unlabelled. `openAIKey` reads the
    // OpenAI key (OpenAITranscriptionEngine::storedKey over the key store).
    // `speakerNamingChat` makes the chat engine that names speakers; empty: no naming.
    // `whisperModels` downloads a missing local model (it must outlive the
    // manager); none: a local job without its model fails as not downloaded.
    TranscriptionManager(HttpClient& http, const SettingsStore& settings, const ModelPreferences& preferences,
                         Diarizer diarizer, LocalEngineFactory localEngines,
                         OpenAITranscriptionEngine::KeyReader openAIKey,
                         SpeakerIdentificationChatFactory speakerNamingChat = {},
                         WhisperModelManager* whisperModels = nullptr, QObject* parent = nullptr);
    // Stops a running extraction or engine and removes the job's audio:
    // nothing of the job outlives the manager.
    ~TranscriptionManager() override;

    const Status& status() const { return m_status; }

    // True while this meeting's job extracts, uploads or processes.
    bool isTranscribing(const QUuid& recordingId) const;
    // Why the meeting's last transcription in this run left its speakers
    // unnamed, when naming them failed; none otherwise.
    std::optional<QString> speakerNamingFailure(const QUuid& recordingId) const;
    // True while any job holds the manager, also before it shows a status:
    // a request now would be ignored.
    bool isBusy() const { return m_claimed || m_status.isWorking(); }

    // Runs the whole job and returns when it has ended (saved or failed); returns
    // at once, changing nothing, while another job is claimed, even one still
    // checking readiness. Never throws.
    QCoro::Task<> transcribe(Recording recording, RecordingStore& store, std::optional<QString> language,
                             std::optional<TranscriptionSource> sourceOverride);

    // failed -> idle; every other state stays.
    void dismissError();
    // Removes the audio that jobs of a killed program left in the meetings'
    // folders, recognised as the jobs' own; never a meeting's media file or
    // any other file of the user's, nor the running job's audio.
    void removeLeftoverAudio(const RecordingStore& store) const;
    // Stops what the running job waits for, the model download (whoever
    // started it) or the extraction of its audio, whose partial file goes; the
    // job then ends without a failure. Other steps run on.
    void cancel();

    // Releases the cached on-device engine unless a job is working.
    void handleMemoryPressure();

    // Adds the names speaker naming found: a non-empty name the meeting holds
    // wins; every found name joins the participants unless one equal ignoring
    // case is there; an empty participant list is stored as none.
    static void mergeSpeakerNames(Recording& recording, const SpeakerNames& found);
    // The engine's processing time, clamped to 5 s … 30 min: the estimate the
    // processing card counts down.
    static double expectedProcessingSeconds(double engineSeconds);
    // Seconds; 0 when the duration cannot be read.
    static QCoro::Task<double> mediaDuration(QString mediaPath);

    // Applies one engine progress event; normally reached through a queued call.
    // Processing after an upload counts from the upload's start: its clock and
    // estimate hold the upload's time and then `expectedSeconds` of the service's.
    void applyProgress(const TranscriptionPhase& phase, const QUuid& recordingId, double expectedSeconds);

signals:
    void statusChanged();

private:
    // How a step ends its job early. `refused`: the engine, its key or model, or
    // the meeting's length rules the job out, and `message` shows as it is.
    // `failed`: `message` shows, or the deleted-meanwhile text when the meeting
    // is gone from the store. `cancelled`: no failure, the manager goes idle.
    struct JobEnd {
        enum class Kind { refused, failed, cancelled };
        Kind kind;
        QString message;

        static JobEnd refused(QString message) { return {Kind::refused, std::move(message)}; }
        static JobEnd failed(QString message) { return {Kind::failed, std::move(message)}; }
        static JobEnd meetingDeleted() { return {Kind::failed, {}}; }
        static JobEnd cancelled() { return {Kind::cancelled, {}}; }
    };
    struct SpeakerLabels {
        QList<TranscriptSegment> segments;
        SpeakerIdentificationService::Outcome naming;
    };

    // Runs the steps below in order; a step throws JobEnd to end the job early.
    QCoro::Task<> runJob(Recording recording, RecordingStore& store, std::optional<QString> language,
                         std::optional<TranscriptionSource> sourceOverride);
    std::shared_ptr<TranscriptionEngine> chosenEngine(TranscriptionSource source);
    // Brings a missing model onto disk, showing the download, when there is a
    // model manager to fetch it.
    QCoro::Task<> ensureModel(const QUuid& recordingId, LocalWhisperModel model, std::stop_token deleted);
    QCoro::Task<> checkReady(TranscriptionEngine& engine, TranscriptionSource source) const;
    static void checkUploadSize(TranscriptionSource source, double mediaSeconds);
    // Extracts the meeting's audio to a file the job makes, showing how much of
    // its `mediaSeconds` is done, and returns that path.
    QCoro::Task<QString> extractAudio(const RecordingStore& store, const Recording& recording, double mediaSeconds,
                                      std::stop_token deleted);
    // Shows `seconds` of the media extracted, while this meeting's extraction runs.
    void showExtracted(const QUuid& recordingId, double seconds, double mediaSeconds);
    // Runs the engine over the extracted audio, showing its progress, until
    // `stop` (the meeting's deletion or the manager's end).
    QCoro::Task<TranscriptionResult> runEngine(TranscriptionEngine& engine, const QString& audioPath,
                                               std::optional<QString> language, double expectedSeconds,
                                               const QUuid& recordingId, std::stop_token stop);
    // Diarizes the extracted audio onto the segments when the settings ask for it, then
    // asks for names; never throws.
    QCoro::Task<SpeakerLabels> labelSpeakers(Recording recording, QList<TranscriptSegment> segments,
                                             QString audioPath, double mediaSeconds, std::stop_token stop);
    // Writes the outcome into the meeting as the store holds it now.
    void saveTranscript(RecordingStore& store, const QUuid& recordingId, const TranscriptionResult& result,
                        std::optional<QString> language, TranscriptionSource source, SpeakerLabels labels);
    void endJob(const RecordingStore& store, const Recording& recording, const JobEnd& end);
    // Fails the job with `message`, or with the deleted-meanwhile text when the
    // meeting is gone from the store.
    void fail(const RecordingStore& store, const Recording& recording, const QString& message);
    // Removes the running job's audio and its folder, if it has them.
    void removeJobAudio();

    std::shared_ptr<TranscriptionEngine> localEngine(LocalWhisperModel model);
    // Resumes once every progress event posted so far has been applied.
    QCoro::Task<> progressDelivered();
    void setStatus(Status status);

    HttpClient& m_http;
    const SettingsStore& m_settings;
    const ModelPreferences& m_preferences;
    Diarizer m_diarizer;
    LocalEngineFactory m_localEngines;
    OpenAITranscriptionEngine::KeyReader m_openAIKey;
    SpeakerIdentificationChatFactory m_speakerNamingChat;
    WhisperModelManager* m_whisperModels;
    // The model the running job waits for while it downloads.
    std::optional<LocalWhisperModel> m_downloadingModel;
    Status m_status;
    // The running job's audio from its extraction on; empty otherwise.
    QString m_audioPath;
    // Stopped when the manager goes, which ends a running extraction or engine.
    std::stop_source m_stopping;
    // The running extraction's own stop, for `cancel`; null outside it.
    std::stop_source* m_extractionStop = nullptr;
    // When the running job's upload began; the processing clock starts there.
    QDateTime m_uploadStartedAt;
    // Held from the busy check to the job's end, also before any status shows it.
    bool m_claimed = false;
    // By meeting: why its last job's speaker naming failed.
    QHash<QUuid, QString> m_namingFailures;
    std::shared_ptr<TranscriptionEngine> m_cachedLocalEngine;
    std::optional<LocalWhisperModel> m_cachedLocalModel;
};
