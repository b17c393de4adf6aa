/*
 * Runs one transcription job at a time for a meeting, in a fixed order: choose the cloud or local
 * engine, download a missing local model, check the engine is ready, measure the media, extract
 * the job's audio, run the engine, settle the language, optionally diarize and name speakers, then
 * save. Steps end the job early by throwing JobEnd, which endJob turns into a final status.
 * m_status, m_audioPath, m_extractionStop and m_downloadingModel are shared between the running
 * job and calls such as cancel, dismissError and the destructor. Progress from engines and the
 * extractor is posted back to the manager's thread before any status changes.
 */
#include "transcription/TranscriptionManager.h"

#include "capture/AudioExtractor.h"
#include "library/ModelPreferences.h"
#include "library/Recording.h"
#include "library/RecordingStore.h"
#include "platform/Background.h"
#include "platform/Diagnostics.h"
#include "platform/media/MediaProbe.h"
#include "transcription/DiarizationService.h"
#include "transcription/JobAudio.h"
#include "transcription/LanguageDetection.h"
#include "transcription/LocalWhisperEngine.h"
#include "transcription/OpenAITranscriptionEngine.h"
#include "transcription/OpenAIWhisperService.h"
#include "transcription/WhisperModelManager.h"

#include <QDir>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <stop_token>
#include <system_error>

namespace {
// The confidence the language detector must reach before its language is used; confirmedLanguage
// passes it to dominantLanguage.
constexpr double transcriptConfidence = 0.85;

// Engines and the extractor put the text meant for the user into what(); it is read as UTF-8.
QString messageOf(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// Stops its token once the store no longer holds the meeting, for as long as
// it lives: a deleted meeting's engine stops at its next step instead of
// working on for nothing.
class DeletionWatch {
public:
    // Both signals ask the store again instead of trusting which meeting the signal was about, so
    // a removal of another meeting leaves the token alone. The connections use `context`, so they
    // also end if that object goes first.
    DeletionWatch(RecordingStore& store, const QUuid& id, QObject* context)
    {
        const auto stopIfGone = [this, &store, id] {
            if (!store.recording(id))
                m_deleted.request_stop();
        };
        m_removal = QObject::connect(&store, &RecordingStore::removed, context, stopIfGone);
        m_reset = QObject::connect(&store, &RecordingStore::reset, context, stopIfGone);
    }
    // The connected lambdas hold `this`, so a copy or move would leave them pointing at the old
    // object.
    DeletionWatch(const DeletionWatch&) = delete;
    DeletionWatch& operator=(const DeletionWatch&) = delete;
    // Disconnecting here means no later signal can reach a lambda whose watch and stop source are
    // gone; runJob keeps the watch for the whole job.
    ~DeletionWatch()
    {
        QObject::disconnect(m_removal);
        QObject::disconnect(m_reset);
    }

    // The token only goes from running to stopped: request_stop cannot be undone, so a meeting
    // seen as deleted stays deleted for the job.
    std::stop_token token() const { return m_deleted.get_token(); }

private:
    std::stop_source m_deleted;
    QMetaObject::Connection m_removal;
    QMetaObject::Connection m_reset;
};

// The transcript's language: the engine's, unless the detector is confident
// of another; the detector's when the engine names none.
std::optional<QString> confirmedLanguage(const TranscriptionResult& result)
{
    // Example: engine says "en", detector is at least 0.85 sure of "de": "de" is returned and
    // logged; detector unsure: it gives nothing and "en" stands. An empty engine language counts
    // as none.
    const std::optional<QString> detected = dominantLanguage(result.text, transcriptConfidence);
    if (!result.language || result.language->isEmpty())
        return detected;
    if (detected && *detected != *result.language) {
        Diagnostics::print(QStringLiteral("transcribe"),
                           QStringLiteral("engine reported '%1' but CLD2 language detection strongly suggests "
                                          "'%2' over the actual transcript — preferring CLD2.")
                               .arg(*result.language, *detected));
        return detected;
    }
    return result.language;
}

// Resumes the awaiting coroutine from the event queue of `context`, after every
// call queued to it before.
struct QueuedResume {
    QObject* context;
    bool await_ready() const noexcept { return false; }
    // A queued call runs after every event already posted to `context`, which is what lets
    // progressDelivered flush progress posted by the engine before the job goes on.
    void await_suspend(std::coroutine_handle<> awaiter) const
    {
        // The coroutine resumes on the thread of `context`, not on the thread that suspended it.
        QMetaObject::invokeMethod(context, [awaiter] { awaiter.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};
}

// Only stores its dependencies; nothing runs until transcribe. A null whisperModels makes
// ensureModel skip downloads.
TranscriptionManager::TranscriptionManager(HttpClient& http, const SettingsStore& settings,
                                           const ModelPreferences& preferences, Diarizer diarizer,
                                           LocalEngineFactory localEngines,
                                           OpenAITranscriptionEngine::KeyReader openAIKey,
                                           SpeakerIdentificationChatFactory speakerNamingChat,
                                           WhisperModelManager* whisperModels, QObject* parent)
    : QObject(parent), m_http(http), m_settings(settings), m_preferences(preferences), m_diarizer(std::move(diarizer)),
      m_localEngines(std::move(localEngines)), m_openAIKey(std::move(openAIKey)),
      m_speakerNamingChat(std::move(speakerNamingChat)), m_whisperModels(whisperModels)
{
}

TranscriptionManager::~TranscriptionManager()
{
    // Stops the running engine, and returns once a running extraction has
    // taken its partial file away; the whole file of a job further on goes
    // too, since its end will never run.
    m_stopping.request_stop();
    removeJobAudio();
}

// The id alone is not enough: done and failed statuses keep the meeting's id after the job has
// ended.
bool TranscriptionManager::isTranscribing(const QUuid& recordingId) const
{
    return m_status.isWorking() && m_status.recordingId == recordingId;
}

// Set or cleared by saveTranscript for each finished job; a meeting with no entry had no naming
// failure to report.
std::optional<QString> TranscriptionManager::speakerNamingFailure(const QUuid& recordingId) const
{
    const auto found = m_namingFailures.constFind(recordingId);
    return found == m_namingFailures.cend() ? std::nullopt : std::optional<QString>(*found);
}

// Only a failed status is cleared, so a running job's status is never reset from here.
void TranscriptionManager::dismissError()
{
    if (m_status.kind == Status::Kind::failed)
        setStatus(Status::idle());
}

// m_audioPath is passed along so the file of a job that is running right now can be told apart; it
// is empty when no job holds one.
void TranscriptionManager::removeLeftoverAudio(const RecordingStore& store) const
{
    for (const Recording& recording : store.recordings())
        JobAudio::removeLeftovers(store.folderPath(recording.id), store.mediaPath(recording), m_audioPath);
}

// Only a model download and an audio extraction can be stopped this way. A cancelled download ends
// without the model installed or failed, which ensureModel reports as a cancellation; a stopped
// extraction becomes JobEnd::cancelled in extractAudio. In any other status the call does nothing.
void TranscriptionManager::cancel()
{
    if (m_status.kind == Status::Kind::downloadingModel && m_whisperModels && m_downloadingModel)
        m_whisperModels->cancelDownload(*m_downloadingModel);
    else if (m_status.kind == Status::Kind::extractingAudio && m_extractionStop)
        m_extractionStop->request_stop();
}

void TranscriptionManager::handleMemoryPressure()
{
    // A job in progress keeps the cache; when idle, clearing both fields makes the next
    // localEngine call build a new engine through the factory.
    if (m_status.isWorking() || !m_cachedLocalEngine)
        return;
    Diagnostics::print(QStringLiteral("whisper"),
                       QStringLiteral("memory pressure: releasing the cached local Whisper engine"));
    m_cachedLocalEngine.reset();
    m_cachedLocalModel.reset();
}

// Example: 31,457,280 bytes reads "30.0 MB".
QString TranscriptionManager::tooLargeToUploadText(qint64 smallestBytes)
{
    //: Transcription error before a cloud upload; %1 is the smallest size the meeting's audio can have, in MB
    return tr("The audio to upload would be at least %1 MB, more than the Whisper API takes (25 MB).")
               .arg(double(smallestBytes) / 1048576.0, 0, 'f', 1)
           + u' ' + localHasNoSizeLimitText;
}

// The NaN case must be tested first: comparisons with NaN are false, so min and max would pass NaN
// through. Examples: 2 gives 5, 120 gives 120, 3600 gives 1800.
double TranscriptionManager::expectedProcessingSeconds(double engineSeconds)
{
    if (std::isnan(engineSeconds))
        return 5;
    return std::max(std::min(engineSeconds, 1800.0), 5.0);
}

// Probing runs off the main thread. A failed probe, an infinite or a non-positive duration all
// read as 0, which later gives the minimum 5-second estimate and makes showExtracted ignore
// extraction progress.
QCoro::Task<double> TranscriptionManager::mediaDuration(QString mediaPath)
{
    auto probing = runInBackground([mediaPath] {
        try {
            const double seconds = probeMedia(mediaPath).durationSeconds;
            return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
        } catch (const std::exception&) {
            return 0.0;
        }
    });
    co_return co_await probing;
}

QCoro::Task<> TranscriptionManager::transcribe(Recording recording, RecordingStore& store,
                                               std::optional<QString> language,
                                               std::optional<TranscriptionSource> sourceOverride)
{
    // A second request while busy is dropped without any status change.
    if (isBusy())
        co_return;
    // Raised before the first suspension and lowered by the guard however runJob ends, including
    // by an exception.
    m_claimed = true;
    const auto release = qScopeGuard([this] { m_claimed = false; });
    auto job = runJob(std::move(recording), store, std::move(language), sourceOverride);
    co_await job;
}

QCoro::Task<> TranscriptionManager::runJob(Recording recording, RecordingStore& store,
                                           std::optional<QString> language,
                                           std::optional<TranscriptionSource> sourceOverride)
{
    // The deletion token goes straight to the model download and the extraction; the engine and
    // diarizer get it through engineStop below.
    const DeletionWatch deletion(store, recording.id, this);
    // The engines also stop when the manager goes, as the program quits, so no
    // engine thread keeps the process alive. A model download belongs to the
    // model manager: only the meeting's deletion stops it.
    std::stop_source engineStop;
    // Both callbacks feed one stop source, so the engine and diarizer watch a single token that
    // trips on either deletion or shutdown. A callback made on an already stopped token runs at
    // once.
    const std::stop_callback stopWithMeeting(deletion.token(), [&engineStop] { engineStop.request_stop(); });
    const std::stop_callback stopWithManager(m_stopping.get_token(), [&engineStop] { engineStop.request_stop(); });
    // The extraction is as large as a fifth of the meeting's own media: it
    // lives only as long as the job, whatever the outcome.
    const auto removeAudio = qScopeGuard([this] { removeJobAudio(); });
    // An override applies to this job only; the saved preference is left as it is.
    const TranscriptionSource source = sourceOverride.value_or(m_preferences.transcriptionSource());
    try {
        // Holding the engine by shared_ptr keeps a cached local engine alive for the job even if
        // the cache is dropped meanwhile.
        const std::shared_ptr<TranscriptionEngine> engine = chosenEngine(source);
        // The model must be installed before checkReady, whose local answer depends on it.
        if (source == TranscriptionSource::localWhisper) {
            auto downloading = ensureModel(recording.id, m_preferences.localWhisperModel(), deletion.token());
            co_await downloading;
        }
        auto checking = checkReady(*engine, source);
        co_await checking;
        auto measuring = mediaDuration(store.mediaPath(recording));
        const double duration = co_await measuring;
        // Done before extracting, so a meeting that cannot fit is refused without writing any
        // audio.
        checkUploadSize(source, duration);
        auto extracting = extractAudio(store, recording, duration, deletion.token());
        const QString audioPath = co_await extracting;
        // The cloud estimate divides the media's length by cloudRealtimeFactor; a local engine is
        // expected to take about the media's length. Either way it is then held between 5 and 1800
        // seconds, so a 600-second meeting on the local engine expects 600.
        const double expected = expectedProcessingSeconds(
            source == TranscriptionSource::openAIAPI ? duration / cloudRealtimeFactor : duration);
        auto running = runEngine(*engine, audioPath, language, expected, recording.id, engineStop.get_token());
        const TranscriptionResult result = co_await running;
        const std::optional<QString> transcriptLanguage = confirmedLanguage(result);
        auto labelling = labelSpeakers(recording, result.segments, audioPath, duration, engineStop.get_token());
        SpeakerLabels labels = co_await labelling;
        // saveTranscript can still find the meeting gone and throw, which lands in the handler
        // below.
        saveTranscript(store, recording.id, result, transcriptLanguage, source, std::move(labels));
    } catch (const JobEnd& end) {
        endJob(store, recording, end);
    }
}

// The cloud engine is built fresh each job; the local one comes from the cache.
std::shared_ptr<TranscriptionEngine> TranscriptionManager::chosenEngine(TranscriptionSource source)
{
    if (source == TranscriptionSource::openAIAPI)
        return std::make_shared<OpenAITranscriptionEngine>(m_http, m_settings, m_openAIKey);
    const LocalWhisperModel model = m_preferences.localWhisperModel();
    if (std::shared_ptr<TranscriptionEngine> engine = localEngine(model))
        return engine;
    const QString name = QStringLiteral("Local Whisper (") + displayName(model) + u')';
    // Reached when there is no local factory or it gave no engine for this model.
    throw JobEnd::refused(TranscriptionEngineError::engineUnavailable(name).message());
}

// Nothing to do without a model manager or with the model already installed.
QCoro::Task<> TranscriptionManager::ensureModel(const QUuid& recordingId, LocalWhisperModel model,
                                                std::stop_token deleted)
{
    if (!m_whisperModels || m_whisperModels->isInstalled(model))
        co_return;
    WhisperModelManager& models = *m_whisperModels;
    //: Transcription progress while the local speech model downloads first; %1 is its size, e.g. "~150 MB"
    const QString message = tr("Downloading local Whisper model (%1)…").arg(downloadSize(model));
    // A download someone else started is joined where it stands.
    const WhisperModelManager::DownloadState before = models.state(model);
    // Example: joining a download at 40% shows 0.4 at once instead of starting from 0.
    const bool joined = before.kind == WhisperModelManager::DownloadState::Kind::downloading;
    m_downloadingModel = model;
    setStatus(Status::downloadingModel(recordingId, joined ? before.progress : 0, message));
    // statesChanged may concern any model; only this model's downloading state updates the status,
    // and its end is examined after the await.
    const QMetaObject::Connection follow = connect(&models, &WhisperModelManager::statesChanged, this,
                                                   [this, &models, model, recordingId, message] {
        const WhisperModelManager::DownloadState state = models.state(model);
        if (state.kind == WhisperModelManager::DownloadState::Kind::downloading)
            setStatus(Status::downloadingModel(recordingId, state.progress, message));
    });
    // Clearing m_downloadingModel on every exit keeps cancel from aiming at a download this job no
    // longer follows.
    const auto unfollow = qScopeGuard([this, follow] {
        disconnect(follow);
        m_downloadingModel.reset();
    });
    // A deleted meeting needs no model: a download it started stops, one it joined runs on.
    const std::stop_callback stopWithMeeting(deleted, [&models, model, joined] {
        if (!joined)
            models.cancelDownload(model);
    });
    auto downloading = models.download(model);
    co_await downloading;

    // Checked first so a download stopped because the meeting went reports as a deletion, not as a
    // cancellation.
    if (deleted.stop_requested())
        throw JobEnd::meetingDeleted();
    if (models.isInstalled(model))
        co_return;
    const WhisperModelManager::DownloadState state = models.state(model);
    if (state.kind == WhisperModelManager::DownloadState::Kind::failed) {
        //: Why a transcription failed: its local speech model did not download; %1 is the reason
        throw JobEnd::failed(tr("Downloading the Whisper model failed: %1").arg(state.message));
    }
    // Cancelled: nothing failed, and the meeting is as it was.
    throw JobEnd::cancelled();
}

QCoro::Task<> TranscriptionManager::checkReady(TranscriptionEngine& engine, TranscriptionSource source) const
{
    // A false answer ends the job as refused, with a reason that depends on the source.
    auto checking = engine.isReady();
    if (!co_await checking)
        throw JobEnd::refused(source == TranscriptionSource::openAIAPI
                                  ? OpenAITranscriptionEngine::missingKeyReason
                                  : LocalWhisperEngine::notDownloadedText(m_preferences.localWhisperModel()));
}

void TranscriptionManager::checkUploadSize(TranscriptionSource source, double mediaSeconds)
{
    // The service takes 25 MB at most. Only a meeting too long to fit even as
    // silence is refused before its extraction; how large the rest comes out
    // depends on what was said, and the service's check after the extraction
    // decides.
    if (source != TranscriptionSource::openAIAPI)
        return;
    const qint64 smallestBytes = AudioExtractor::smallestBytes(mediaSeconds);
    if (smallestBytes > OpenAIWhisperService::maximumFileBytes)
        throw JobEnd::refused(tooLargeToUploadText(smallestBytes));
}

// The status starts at zero progress before the file exists, so the user sees the step at once.
QCoro::Task<QString> TranscriptionManager::extractAudio(const RecordingStore& store, const Recording& recording,
                                                        double mediaSeconds, std::stop_token deleted)
{
    setStatus(Status::extractingAudio(recording.id, 0, mediaSeconds));
    QString audioPath;
    try {
        audioPath = JobAudio::reserve(store.folderPath(recording.id));
    } catch (const std::system_error& error) {
        throw JobEnd::failed(QStringLiteral("Audio extraction failed: ") + QString::fromLocal8Bit(error.code().message()));
    }
    // Recorded right after reserving, so the destructor and runJob's guard can remove even a
    // partial file.
    m_audioPath = audioPath;
    std::stop_source stop;
    // The pointer is to a local stop source; the guard clears it before this frame ends, so cancel
    // never reaches it afterwards.
    m_extractionStop = &stop;
    const auto forget = qScopeGuard([this] { m_extractionStop = nullptr; });
    // Shutdown stops the extraction too; the handler below tells that apart from a user's cancel.
    const std::stop_callback stopWithManager(m_stopping.get_token(), [&stop] { stop.request_stop(); });
    // Each report is queued to the manager's thread, so showExtracted runs there whichever thread
    // the extractor reports from.
    AudioExtractor::Progress progress = [this, id = recording.id, mediaSeconds](double seconds) {
        QMetaObject::invokeMethod(
            this, [this, id, seconds, mediaSeconds] { showExtracted(id, seconds, mediaSeconds); },
            Qt::QueuedConnection);
    };
    try {
        auto extracting = AudioExtractor::extract(store.mediaPath(recording), audioPath, stop.get_token(),
                                                  std::move(progress));
        co_await extracting;
    } catch (const AudioExtractor::ExtractError& error) {
        // A stop with no shutdown under way came from cancel and is a cancellation; a stop caused
        // by shutdown is reported as a failure with the extractor's text.
        if (error.kind() == AudioExtractor::ExtractError::Kind::stopped && !m_stopping.stop_requested())
            throw JobEnd::cancelled();
        throw JobEnd::failed(QStringLiteral("Audio extraction failed: ") + messageOf(error));
    } catch (const std::exception& error) {
        throw JobEnd::failed(QStringLiteral("Audio extraction failed: ") + messageOf(error));
    }
    // Deletion does not stop the extraction itself; it is checked only once the file is complete.
    if (deleted.stop_requested())
        throw JobEnd::meetingDeleted();
    co_return audioPath;
}

void TranscriptionManager::showExtracted(const QUuid& recordingId, double seconds, double mediaSeconds)
{
    // Late queued reports arrive after the status moved on or belong to another meeting, and are
    // dropped; an unknown duration of 0 shows no fraction.
    if (m_status.kind != Status::Kind::extractingAudio || m_status.recordingId != recordingId || mediaSeconds <= 0)
        return;
    // Example: 90 of 600 seconds shows 0.15; a report past the end is held at 1.
    setStatus(Status::extractingAudio(recordingId, std::clamp(seconds / mediaSeconds, 0.0, 1.0), mediaSeconds));
}

QCoro::Task<TranscriptionResult> TranscriptionManager::runEngine(TranscriptionEngine& engine,
                                                                 const QString& audioPath,
                                                                 std::optional<QString> language,
                                                                 double expectedSeconds, const QUuid& recordingId,
                                                                 std::stop_token stop)
{
    // Engines may report from any thread; each event is copied into a call queued to the manager's
    // thread.
    TranscriptionProgress progress = [this, id = recordingId, expectedSeconds](const TranscriptionPhase& phase) {
        QMetaObject::invokeMethod(
            this, [this, phase, id, expectedSeconds] { applyProgress(phase, id, expectedSeconds); },
            Qt::QueuedConnection);
    };
    // The error is kept instead of thrown here, because the job must first wait for queued
    // progress to land.
    std::optional<TranscriptionResult> result;
    QString failure;
    try {
        auto running = engine.transcribe(audioPath, std::move(language), std::move(progress), stop);
        result = co_await running;
    } catch (const OpenAIWhisperService::WhisperError& error) {
        // Speech that extracts larger than estimated is still refused, with the way out.
        failure = messageOf(error);
        // Only the too-large case gains the hint that the local engine has no size limit.
        if (error.kind() == OpenAIWhisperService::WhisperError::Kind::fileTooLarge)
            failure += u' ' + localHasNoSizeLimitText;
    } catch (const std::exception& error) {
        failure = messageOf(error);
    }
    // Every progress event lands before the outcome, so none can overwrite it.
    auto delivered = progressDelivered();
    co_await delivered;
    if (!result)
        throw JobEnd::failed(failure);
    co_return std::move(*result);
}

QCoro::Task<TranscriptionManager::SpeakerLabels> TranscriptionManager::labelSpeakers(
    Recording recording, QList<TranscriptSegment> segments, QString audioPath, double mediaSeconds,
    std::stop_token stop)
{
    // Diarization is skipped when turned off, when there is no diarizer, no segments, or the job
    // is already being stopped; the segments then go on without speakers.
    if (!m_preferences.diarizationEnabled() || !m_diarizer || segments.isEmpty() || stop.stop_requested())
        co_return SpeakerLabels{std::move(segments), {}};
    // Held between 5 and 600 seconds; example: a 1200-second meeting is estimated at 600, and an
    // unknown length at 5.
    const double estimate = std::isnan(mediaSeconds) ? 5.0 : std::max(std::min(mediaSeconds, 600.0), 5.0);
    setStatus(Status::processing(recording.id, QDateTime::currentDateTime(), estimate, tr("Identifying speakers…"),
                                 std::nullopt));
    try {
        auto loading = DiarizationService::loadSamples(audioPath);
        std::vector<float> samples = co_await loading;
        auto diarizing = m_diarizer(std::move(samples), stop);
        const QList<SpeakerSegment> speakers = co_await diarizing;
        segments = DiarizationService::assignSpeakers(std::move(segments), speakers);
    } catch (const std::exception& error) {
        Diagnostics::print(QStringLiteral("diarize"),
                           QStringLiteral("failed (keeping unlabeled transcript): ") + messageOf(error));
    }

    // Naming needs at least one segment with a speaker label.
    const bool anyLabelled = std::any_of(segments.begin(), segments.end(),
                                         [](const TranscriptSegment& segment) { return segment.speakerId.has_value(); });
    if (!m_preferences.speakerAutoIdentify() || !anyLabelled || !m_speakerNamingChat)
        co_return SpeakerLabels{std::move(segments), {}};
    // A fixed 30-second estimate is shown while the chat engine is asked.
    setStatus(Status::processing(recording.id, QDateTime::currentDateTime(), 30,
                                 //: Transcription status while AI matches diarized speakers to real names
                                 tr("Matching speaker names…"), std::nullopt));
    // The outcome can carry names, a failure reason, both or neither; saveTranscript handles each
    // part.
    auto naming = SpeakerIdentificationService::identify(segments, recording.speakerNames.value_or(SpeakerNames()),
                                                         recording.participants, recording.userNotes,
                                                         m_speakerNamingChat);
    SpeakerIdentificationService::Outcome named = co_await naming;
    co_return SpeakerLabels{std::move(segments), std::move(named)};
}

void TranscriptionManager::saveTranscript(RecordingStore& store, const QUuid& recordingId,
                                          const TranscriptionResult& result, std::optional<QString> language,
                                          TranscriptionSource source, SpeakerLabels labels)
{
    // The meeting is read again instead of using the job's copy, so changes made to it during the
    // job are kept apart from the fields set below.
    std::optional<Recording> current = store.recording(recordingId);
    if (!current)
        throw JobEnd::meetingDeleted();
    current->transcript = result.text;
    current->transcriptLanguage = std::move(language);
    current->transcriptSource = source;
    // An empty segment list is stored as absent rather than as an empty list.
    current->segments = labels.segments.isEmpty() ? std::nullopt : std::optional(std::move(labels.segments));
    if (labels.naming.names)
        mergeSpeakerNames(*current, *labels.naming.names);
    // A new failure replaces the old one; a run without one clears any reason left from an earlier
    // run.
    if (labels.naming.failure)
        m_namingFailures.insert(recordingId, *labels.naming.failure);
    else
        m_namingFailures.remove(recordingId);
    store.save(*current);
    // Done is set only after the store has saved.
    setStatus(Status::done(recordingId));
}

void TranscriptionManager::mergeSpeakerNames(Recording& recording, const SpeakerNames& found)
{
    // Names the meeting already has win over found ones, through mergeIdentifiedNames; the
    // meeting's names become present even if they were absent before.
    SpeakerNames names = recording.speakerNames.value_or(SpeakerNames());
    SpeakerIdentificationService::mergeIdentifiedNames(found, names, recording.participants);
    recording.speakerNames = names;
}

void TranscriptionManager::endJob(const RecordingStore& store, const Recording& recording, const JobEnd& end)
{
    // Refused ends before any work that needs cleaning, so only the status changes; failed goes
    // through fail, which checks for a deleted meeting; cancelled returns to idle with no message.
    switch (end.kind) {
    case JobEnd::Kind::refused:
        setStatus(Status::failed(recording.id, end.message));
        return;
    case JobEnd::Kind::failed:
        fail(store, recording, end.message);
        return;
    case JobEnd::Kind::cancelled:
        setStatus(Status::idle());
        return;
    }
}

void TranscriptionManager::fail(const RecordingStore& store, const Recording& recording, const QString& message)
{
    // A meeting that still exists just shows the failure.
    if (store.recording(recording.id)) {
        setStatus(Status::failed(recording.id, message));
        return;
    }
    // The store removed the folder; take away what the job put back into it.
    removeJobAudio();
    // rmdir only removes an empty folder, so anything else left in it keeps the folder in place.
    QDir().rmdir(store.folderPath(recording.id));
    setStatus(Status::failed(recording.id, deletedMeanwhileMessage));
}

void TranscriptionManager::removeJobAudio()
{
    // Safe to call again: an empty path means no file is held, and the path is cleared once
    // removed.
    if (m_audioPath.isEmpty())
        return;
    JobAudio::remove(m_audioPath);
    m_audioPath.clear();
}

std::shared_ptr<TranscriptionEngine> TranscriptionManager::localEngine(LocalWhisperModel model)
{
    if (!m_localEngines)
        return nullptr;
    // The cache holds one engine for one model; asking for another model replaces it.
    if (!m_cachedLocalEngine || m_cachedLocalModel != model) {
        m_cachedLocalEngine = m_localEngines(model);
        m_cachedLocalModel = model;
    }
    return m_cachedLocalEngine;
}

QCoro::Task<> TranscriptionManager::progressDelivered()
{
    // Awaiting a queued resume means every progress call posted before it has already run.
    co_await QueuedResume{this};
}

void TranscriptionManager::applyProgress(const TranscriptionPhase& phase, const QUuid& recordingId,
                                         double expectedSeconds)
{
    // Compares ids only; whether this job's status is still current is judged with the status kind
    // below.
    const bool sameJob = m_status.recordingId == recordingId;
    const QDateTime now = QDateTime::currentDateTime();
    if (phase.kind == TranscriptionPhase::Kind::uploading) {
        // The upload start is kept across consecutive upload events of the same job and reset when
        // an upload begins anew.
        if (!(sameJob && m_status.kind == Status::Kind::uploading))
            m_uploadStartedAt = now;
        setStatus(Status::uploading(recordingId, phase.fraction.value_or(0), m_uploadStartedAt, expectedSeconds));
        return;
    }
    // Already processing: the start time and estimate stay, and only the message and fraction
    // change.
    if (sameJob && m_status.kind == Status::Kind::processing) {
        setStatus(Status::processing(recordingId, m_status.startedAt, m_status.estimatedTotal, phase.message,
                                     phase.fraction));
        return;
    }
    // Straight from uploading, the estimate counts from the upload's start. Example: an upload
    // that took 20 seconds with 60 expected gives an estimated total of 80 seconds.
    if (sameJob && m_status.kind == Status::Kind::uploading && m_uploadStartedAt.isValid()) {
        const double uploadSeconds = std::max(0.0, m_uploadStartedAt.msecsTo(now) / 1000.0);
        setStatus(Status::processing(recordingId, m_uploadStartedAt, uploadSeconds + expectedSeconds, phase.message,
                                     phase.fraction));
        return;
    }
    // In any other case, processing is timed from now with the expected seconds.
    setStatus(Status::processing(recordingId, now, expectedSeconds, phase.message, phase.fraction));
}

void TranscriptionManager::setStatus(Status status)
{
    // Every call emits, even when the new status equals the old one.
    m_status = std::move(status);
    emit statusChanged();
}
