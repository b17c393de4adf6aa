#include "transcription/TranscriptionManager.h"

#include "capture/AudioExtractor.h"
#include "library/ModelPreferences.h"
#include "library/Recording.h"
#include "library/RecordingStore.h"
#include "platform/Background.h"
#include "platform/Diagnostics.h"
#include "platform/media/MediaProbe.h"
#include "transcription/DiarizationService.h"
#include "transcription/LanguageDetection.h"
#include "transcription/LocalWhisperEngine.h"
#include "transcription/OpenAITranscriptionEngine.h"
#include "transcription/OpenAIWhisperService.h"
#include "transcription/WhisperModelManager.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <stop_token>

namespace {
const QString audioFileName = QStringLiteral("audio.m4a");
constexpr double transcriptConfidence = 0.85;

QString messageOf(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// Resumes the awaiting coroutine from the event queue of `context`, after every
// call queued to it before.
struct QueuedResume {
    QObject* context;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiter) const
    {
        QMetaObject::invokeMethod(context, [awaiter] { awaiter.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};
}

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

bool TranscriptionManager::isTranscribing(const QUuid& recordingId) const
{
    return m_status.isWorking() && m_status.recordingId == recordingId;
}

void TranscriptionManager::dismissError()
{
    if (m_status.kind == Status::Kind::failed)
        setStatus(Status::idle());
}

void TranscriptionManager::cancelModelDownload()
{
    if (m_status.kind == Status::Kind::downloadingModel && m_whisperModels && m_downloadingModel)
        m_whisperModels->cancelDownload(*m_downloadingModel);
}

void TranscriptionManager::handleMemoryPressure()
{
    if (m_status.isWorking() || !m_cachedLocalEngine)
        return;
    Diagnostics::print(QStringLiteral("whisper"),
                       QStringLiteral("memory pressure: releasing the cached local Whisper engine"));
    m_cachedLocalEngine.reset();
    m_cachedLocalModel.reset();
}

QString TranscriptionManager::localNotReadyText(const QString& rawLocalModel)
{
    return LocalWhisperEngine::notDownloadedText(
        fromRawValue<LocalWhisperModel>(rawLocalModel).value_or(LocalWhisperModel::largeV3Turbo));
}

QString TranscriptionManager::tooLargeToUploadText(qint64 expectedBytes)
{
    //: Transcription error before a cloud upload; %1 is the estimated size of the meeting's audio in MB
    return tr("The audio to upload would be about %1 MB, more than the Whisper API takes (25 MB).")
               .arg(double(expectedBytes) / 1048576.0, 0, 'f', 1)
           + u' ' + localHasNoSizeLimitText;
}

double TranscriptionManager::expectedProcessingSeconds(double mediaSeconds)
{
    if (std::isnan(mediaSeconds))
        return 5;
    return std::max(std::min(mediaSeconds, 1800.0), 5.0);
}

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
    if (isBusy())
        co_return;
    m_claimed = true;
    const auto release = qScopeGuard([this] { m_claimed = false; });
    auto job = runJob(std::move(recording), store, std::move(language), sourceOverride);
    co_await job;
}

QCoro::Task<> TranscriptionManager::runJob(Recording recording, RecordingStore& store,
                                           std::optional<QString> language,
                                           std::optional<TranscriptionSource> sourceOverride)
{
    const QUuid id = recording.id;
    // Deleting the meeting stops the engine at its next step instead of
    // letting it work on for nothing.
    std::stop_source deleted;
    const auto stopIfGone = [&store, &deleted, id] {
        if (!store.recording(id))
            deleted.request_stop();
    };
    const QMetaObject::Connection watchRemoval = connect(&store, &RecordingStore::removed, this, stopIfGone);
    const QMetaObject::Connection watchReset = connect(&store, &RecordingStore::reset, this, stopIfGone);
    const auto unwatch = qScopeGuard([&] {
        disconnect(watchRemoval);
        disconnect(watchReset);
    });
    const ModelPreferences& preferences = m_preferences;
    const TranscriptionSource source = sourceOverride.value_or(
        preferences.rawSource() == rawValue(TranscriptionSource::localWhisper) ? TranscriptionSource::localWhisper
                                                                                : TranscriptionSource::openAIAPI);

    std::shared_ptr<TranscriptionEngine> engine;
    if (source == TranscriptionSource::openAIAPI) {
        engine = std::make_shared<OpenAITranscriptionEngine>(m_http, m_settings, m_openAIKey);
    } else {
        const LocalWhisperModel model =
            fromRawValue<LocalWhisperModel>(preferences.rawLocalModel()).value_or(LocalWhisperModel::largeV3Turbo);
        engine = localEngine(model);
        if (!engine) {
            const QString name = QStringLiteral("Local Whisper (") + displayName(model) + u')';
            setStatus(Status::failed(id, TranscriptionEngineError::engineUnavailable(name).message()));
            co_return;
        }
        if (m_whisperModels && !m_whisperModels->isInstalled(model)) {
            auto downloading = downloadModel(recording, store, model, deleted.get_token());
            if (!co_await downloading)
                co_return;
        }
    }

    auto checking = engine->isReady();
    if (!co_await checking) {
        setStatus(Status::failed(id, source == TranscriptionSource::openAIAPI
                                         ? OpenAITranscriptionEngine::missingKeyReason
                                         : localNotReadyText(preferences.rawLocalModel())));
        co_return;
    }

    const QString mediaPath = store.mediaPath(recording);
    auto measuring = mediaDuration(mediaPath);
    const double duration = co_await measuring;
    // The service takes 25 MB at most: a meeting long enough to pass that is
    // refused now rather than after a minute of extraction.
    if (source == TranscriptionSource::openAIAPI) {
        const qint64 expectedBytes = AudioExtractor::expectedBytes(duration);
        if (expectedBytes > OpenAIWhisperService::maximumFileBytes) {
            setStatus(Status::failed(id, tooLargeToUploadText(expectedBytes)));
            co_return;
        }
    }

    setStatus(Status::extractingAudio(id));
    const QString audioPath = store.folderPath(recording.id) + u'/' + audioFileName;
    // The extraction is as large as a fifth of the meeting's own media: it
    // lives only as long as the job, whatever the outcome.
    const auto removeAudio = qScopeGuard([&audioPath] { QFile::remove(audioPath); });
    try {
        auto extracting = AudioExtractor::extract(mediaPath, audioPath);
        co_await extracting;
    } catch (const std::exception& error) {
        fail(store, recording, QStringLiteral("Audio extraction failed: ") + messageOf(error));
        co_return;
    }
    if (deleted.stop_requested()) {
        fail(store, recording, {});
        co_return;
    }

    const double expected = expectedProcessingSeconds(duration);
    TranscriptionProgress progress = [this, id, expected](const TranscriptionPhase& phase) {
        QMetaObject::invokeMethod(
            this, [this, phase, id, expected] { applyProgress(phase, id, expected); }, Qt::QueuedConnection);
    };
    std::optional<TranscriptionResult> result;
    QString failure;
    try {
        auto running = engine->transcribe(audioPath, language, std::move(progress), deleted.get_token());
        result = co_await running;
    } catch (const OpenAIWhisperService::WhisperError& error) {
        // Speech that extracts larger than estimated is still refused, with the way out.
        failure = messageOf(error);
        if (error.kind() == OpenAIWhisperService::WhisperError::Kind::fileTooLarge)
            failure += u' ' + localHasNoSizeLimitText;
    } catch (const std::exception& error) {
        failure = messageOf(error);
    }
    // Every progress event lands before the outcome, so none can overwrite it.
    auto delivered = progressDelivered();
    co_await delivered;
    if (!result) {
        fail(store, recording, failure);
        co_return;
    }

    std::optional<QString> transcriptLanguage = result->language;
    if (result->language && !result->language->isEmpty()) {
        const std::optional<QString> detected = dominantLanguage(result->text, transcriptConfidence);
        if (detected && *detected != *result->language) {
            Diagnostics::print(QStringLiteral("transcribe"),
                               QStringLiteral("engine reported '%1' but NL detector strongly suggests '%2' over the "
                                              "actual transcript — preferring NL.")
                                   .arg(*result->language, *detected));
            transcriptLanguage = detected;
        }
    } else {
        transcriptLanguage = dominantLanguage(result->text, transcriptConfidence);
    }

    SpeakerLabels labels{result->segments, std::nullopt};
    if (preferences.rawDiarization() && m_diarizer && !labels.segments.isEmpty() && !deleted.stop_requested()) {
        auto labelling = labelSpeakers(recording, labels.segments, audioPath, duration);
        labels = co_await labelling;
    }

    std::optional<Recording> current = store.recording(id);
    if (!current) {
        fail(store, recording, {});
        co_return;
    }
    current->transcript = result->text;
    current->transcriptLanguage = transcriptLanguage;
    current->transcriptSource = source;
    current->segments = labels.segments.isEmpty() ? std::nullopt : std::optional(labels.segments);
    if (labels.names)
        mergeSpeakerNames(*current, *labels.names);
    store.save(*current);
    setStatus(Status::done(id));
}

QCoro::Task<bool> TranscriptionManager::downloadModel(const Recording& recording, const RecordingStore& store,
                                                     LocalWhisperModel model, std::stop_token deleted)
{
    WhisperModelManager& models = *m_whisperModels;
    const QUuid id = recording.id;
    //: Transcription progress while the local speech model downloads first; %1 is its size, e.g. "~150 MB"
    const QString message = tr("Downloading local Whisper model (%1)…").arg(downloadSize(model));
    // A download someone else started is joined where it stands.
    const WhisperModelManager::DownloadState before = models.state(model);
    const bool joined = before.kind == WhisperModelManager::DownloadState::Kind::downloading;
    m_downloadingModel = model;
    setStatus(Status::downloadingModel(id, joined ? before.progress : 0, message));
    const QMetaObject::Connection follow = connect(&models, &WhisperModelManager::statesChanged, this,
                                                   [this, &models, model, id, message] {
        const WhisperModelManager::DownloadState state = models.state(model);
        if (state.kind == WhisperModelManager::DownloadState::Kind::downloading)
            setStatus(Status::downloadingModel(id, state.progress, message));
    });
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

    if (deleted.stop_requested()) {
        fail(store, recording, {});
        co_return false;
    }
    if (models.isInstalled(model))
        co_return true;
    const WhisperModelManager::DownloadState state = models.state(model);
    if (state.kind == WhisperModelManager::DownloadState::Kind::failed) {
        //: Why a transcription failed: its local speech model did not download; %1 is the reason
        fail(store, recording, tr("Downloading the Whisper model failed: %1").arg(state.message));
        co_return false;
    }
    // Cancelled: nothing failed, and the meeting is as it was.
    setStatus(Status::idle());
    co_return false;
}

QCoro::Task<TranscriptionManager::SpeakerLabels> TranscriptionManager::labelSpeakers(
    Recording recording, QList<TranscriptSegment> segments, QString audioPath, double mediaSeconds)
{
    const double estimate = std::isnan(mediaSeconds) ? 5.0 : std::max(std::min(mediaSeconds, 600.0), 5.0);
    setStatus(Status::processing(recording.id, QDateTime::currentDateTime(), estimate, tr("Identifying speakers…"),
                                 std::nullopt));
    try {
        auto loading = DiarizationService::loadSamples(audioPath);
        std::vector<float> samples = co_await loading;
        auto diarizing = m_diarizer(std::move(samples));
        const QList<SpeakerSegment> speakers = co_await diarizing;
        segments = DiarizationService::assignSpeakers(std::move(segments), speakers);
    } catch (const std::exception& error) {
        Diagnostics::print(QStringLiteral("diarize"),
                           QStringLiteral("failed (keeping unlabeled transcript): ") + messageOf(error));
    }

    const bool anyLabelled = std::any_of(segments.begin(), segments.end(),
                                         [](const TranscriptSegment& segment) { return segment.speakerId.has_value(); });
    if (!m_preferences.rawSpeakerAutoIdentify() || !anyLabelled || !m_speakerNamingChat)
        co_return SpeakerLabels{std::move(segments), std::nullopt};
    setStatus(Status::processing(recording.id, QDateTime::currentDateTime(), 30,
                                 //: Transcription status while AI matches diarized speakers to real names
                                 tr("Matching speaker names…"), std::nullopt));
    auto naming = SpeakerIdentificationService::identify(segments, recording.speakerNames.value_or(SpeakerNames()),
                                                         recording.participants, recording.userNotes,
                                                         m_speakerNamingChat);
    std::optional<SpeakerNames> names = co_await naming;
    co_return SpeakerLabels{std::move(segments), std::move(names)};
}

void TranscriptionManager::mergeSpeakerNames(Recording& recording, const SpeakerNames& found)
{
    SpeakerNames names = recording.speakerNames.value_or(SpeakerNames());
    QStringList participants = recording.participants.value_or(QStringList());
    for (auto entry = found.cbegin(); entry != found.cend(); ++entry) {
        if (names.value(entry.key()).isEmpty())
            names.insert(entry.key(), entry.value());
        if (!participants.contains(entry.value(), Qt::CaseInsensitive))
            participants.append(entry.value());
    }
    recording.speakerNames = names;
    recording.participants = participants.isEmpty() ? std::nullopt : std::optional(participants);
}

void TranscriptionManager::fail(const RecordingStore& store, const Recording& recording, const QString& message)
{
    if (store.recording(recording.id)) {
        setStatus(Status::failed(recording.id, message));
        return;
    }
    // The store removed the folder; take away what the job put back into it.
    QFile::remove(store.folderPath(recording.id) + u'/' + audioFileName);
    QDir().rmdir(store.folderPath(recording.id));
    setStatus(Status::failed(recording.id, deletedMeanwhileMessage));
}

std::shared_ptr<TranscriptionEngine> TranscriptionManager::localEngine(LocalWhisperModel model)
{
    if (!m_localEngines)
        return nullptr;
    if (!m_cachedLocalEngine || m_cachedLocalModel != model) {
        m_cachedLocalEngine = m_localEngines(model);
        m_cachedLocalModel = model;
    }
    return m_cachedLocalEngine;
}

QCoro::Task<> TranscriptionManager::progressDelivered()
{
    co_await QueuedResume{this};
}

void TranscriptionManager::applyProgress(const TranscriptionPhase& phase, const QUuid& recordingId,
                                         double expectedSeconds)
{
    if (phase.kind == TranscriptionPhase::Kind::uploading) {
        setStatus(Status::uploading(recordingId, phase.fraction.value_or(0)));
        return;
    }
    if (m_status.kind == Status::Kind::processing && m_status.recordingId == recordingId) {
        setStatus(Status::processing(recordingId, m_status.startedAt, m_status.estimatedTotal, phase.message,
                                     phase.fraction));
        return;
    }
    setStatus(Status::processing(recordingId, QDateTime::currentDateTime(), expectedSeconds, phase.message,
                                 phase.fraction));
}

void TranscriptionManager::setStatus(Status status)
{
    m_status = std::move(status);
    emit statusChanged();
}
