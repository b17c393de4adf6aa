#include "capture/CaptureManager.h"

#include "capture/CaptureError.h"
#include "capture/CaptureLog.h"
#include "capture/CaptureSession.h"
#include "capture/DisplaySelection.h"
#include "capture/QualityPreset.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "platform/Background.h"
#include "platform/RandomUuid.h"
#include "platform/media/AudioDevices.h"
#include "platform/media/AudioGrabber.h"
#include "platform/media/MediaError.h"
#include "platform/media/ScreenAccess.h"
#include "platform/media/ScreenGrabber.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QScopeGuard>

// The devices of a running capture: what the system's capture stream is elsewhere.
struct CaptureManager::Devices {
    std::unique_ptr<ScreenGrabber> screen;
    std::unique_ptr<AudioGrabber> systemAudio;
    std::unique_ptr<AudioGrabber> microphone;

    void start(const std::weak_ptr<CaptureSession>& session)
    {
        if (screen)
            screen->start([session](VideoSample sample) {
                if (auto s = session.lock())
                    s->deliverVideo(std::move(sample));
            });
        for (auto [grabber, kind] : {std::pair{systemAudio.get(), AudioKind::system},
                                     std::pair{microphone.get(), AudioKind::microphone}}) {
            if (grabber)
                grabber->start([session, kind = kind](AudioSample sample) {
                    if (auto s = session.lock())
                        s->deliverAudio(std::move(sample), kind);
                });
        }
    }

    // Returns once no device thread runs.
    void stop()
    {
        if (screen)
            screen->stop();
        if (systemAudio)
            systemAudio->stop();
        if (microphone)
            microphone->stop();
    }
};

namespace {
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString screenAccessMissingText()
{
    return QStringLiteral(
        "This desktop session doesn't let Mirvel record the screen. Log in to an X11 (Xorg) session, "
        "then quit and reopen Mirvel to start recording.");
}

QString screenAccessBlockedText()
{
    const QString user = qEnvironmentVariable("USER", QStringLiteral("$USER"));
    return QStringLiteral("Mirvel can't record the screen because the desktop session is blocking it.\n\n"
                          "Then:\n"
                          "  1. Log out and pick an X11 (Xorg) session on the login screen; Wayland sessions "
                          "don't let applications record the screen.\n"
                          "  2. Let Mirvel connect to the display; in a terminal run:\n"
                          "     xhost +SI:localuser:")
           + user
           + QStringLiteral("\n  3. Check that DISPLAY names the running X display (now \"")
           + qEnvironmentVariable("DISPLAY") + QStringLiteral("\").\n"
                                                           "  4. Quit Mirvel (Ctrl+Q) and reopen ")
           + QCoreApplication::applicationFilePath()
           + QStringLiteral(" — the display is only looked up at start.\n\n"
                            "If Mirvel still can't record, record audio only: it needs no screen access.");
}

QString notStartedText()
{
    return QStringLiteral(
        "The recording stopped before any audio was captured, so nothing was saved.\n\n"
        "If this keeps happening: make sure the call's audio is actually playing through this computer, "
        "and that screen recording (an X11 session) and a microphone are available (Settings → Sound).");
}

// The error's type and case, for the failure report.
std::pair<QString, int> errorDomainAndCode(const std::exception& error)
{
    if (const auto* capture = dynamic_cast<const CaptureError*>(&error))
        return {QStringLiteral("CaptureError"), int(capture->kind())};
    if (const auto* media = dynamic_cast<const MediaError*>(&error))
        return {QStringLiteral("MediaError"), int(media->kind())};
    return {QStringLiteral("std::exception"), 0};
}

QString descriptionOf(const std::exception& error)
{
    if (const auto* userFacing = dynamic_cast<const UserFacingError*>(&error))
        return userFacing->message();
    return QString::fromUtf8(error.what());
}

bool isScreenAccessRefusal(const std::exception& error)
{
    if (const auto* media = dynamic_cast<const MediaError*>(&error); media && media->kind() == MediaError::Kind::screenAccess)
        return true;
    const QString text = descriptionOf(error).toLower();
    return text.contains(QLatin1StringView("declined")) || text.contains(QLatin1StringView("not authorized"))
           || text.contains(QLatin1StringView("not permitted"));
}
}

CaptureManager::CaptureManager(QObject* parent) : QObject(parent) {}

CaptureManager::~CaptureManager() = default;

bool CaptureManager::isRecording() const { return m_isRecording; }
const std::optional<Recording>& CaptureManager::currentRecording() const { return m_currentRecording; }
const std::optional<QString>& CaptureManager::lastError() const { return m_lastError; }
bool CaptureManager::needsScreenRecordingPermission() const { return m_needsScreenRecordingPermission; }
bool CaptureManager::isBusy() const { return m_busy; }

bool CaptureManager::isCapturing(const QUuid& recordingId) const
{
    return (m_isRecording || m_busy) && m_currentRecording && m_currentRecording->id == recordingId;
}

void CaptureManager::setLastError(std::optional<QString> message)
{
    if (m_lastError == message)
        return;
    m_lastError = std::move(message);
    emit lastErrorChanged();
}

void CaptureManager::setNeedsScreenRecordingPermission(bool needed)
{
    if (m_needsScreenRecordingPermission == needed)
        return;
    m_needsScreenRecordingPermission = needed;
    emit needsScreenRecordingPermissionChanged();
}

void CaptureManager::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    emit isRecordingChanged();
}

void CaptureManager::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void CaptureManager::setCurrentRecording(std::optional<Recording> recording)
{
    if (m_currentRecording == recording)
        return;
    m_currentRecording = std::move(recording);
    emit currentRecordingChanged();
}

QCoro::Task<> CaptureManager::start(RecordingStore& store, bool audioOnly, AudioSource audioSource,
                                    std::optional<RecordDisplayChoice> displayChoice, std::optional<QString> title,
                                    std::optional<QStringList> participants)
{
    traceCapture(QStringLiteral("start() entered — isRecording=%1 lastError=%2")
                     .arg(boolText(m_isRecording), m_lastError.value_or(QStringLiteral("nil"))));
    if (m_isRecording) {
        traceCapture(QStringLiteral("start() returning early because isRecording is already true"));
        co_return;
    }
    // A start or stop still under way owns the devices and the writer state.
    if (m_busy) {
        traceCapture(QStringLiteral("start() returning early because a start or stop is under way"));
        co_return;
    }
    setBusy(true);
    const auto done = qScopeGuard([this] { setBusy(false); });
    setLastError(std::nullopt);
    setNeedsScreenRecordingPermission(false);

    // Audio alone never needs the screen.
    if (!audioOnly) {
        const bool preflight = ScreenAccess::preflight();
        traceCapture(QStringLiteral("Screen access preflight = %1").arg(boolText(preflight)));
        if (!preflight) {
            setNeedsScreenRecordingPermission(true);
            setLastError(screenAccessMissingText());
            co_return;
        }
    }

    AudioSource effectiveSource = audioSource;
    if (audioSource != AudioSource::systemOnly) {
        const bool microphoneAvailable =
            co_await runInBackground([] { return AudioDevices::microphone().has_value(); });
        traceCapture(QStringLiteral("Microphone authorization status = %1")
                         .arg(microphoneAvailable ? QStringLiteral("authorized") : QStringLiteral("denied")));
        if (!microphoneAvailable) {
            traceCapture(QStringLiteral("Degrading audio to systemOnly because no microphone input is available."));
            effectiveSource = AudioSource::systemOnly;
        }
    }
    const bool wantsSystemAudio = effectiveSource != AudioSource::microphoneOnly;
    const bool wantsMicrophone = effectiveSource != AudioSource::systemOnly;
    const RecordDisplayChoice choice = displayChoice.value_or(ModelPreferences::shared().recordDisplayChoice());
    const std::optional<quint32> underPointer = audioOnly ? std::nullopt : Displays::underPointer();

    bool failed = false;
    try {
        std::optional<DisplayInfo> display;
        if (!audioOnly) {
            const QList<DisplayInfo> displays = co_await runInBackground([] { return Displays::list(); });
            display = chooseDisplay(displays, choice, underPointer);
            if (!display)
                throw CaptureError::noDisplay();
            traceCapture(QStringLiteral("Recording display: id=%1 size=%2x%3")
                             .arg(display->id)
                             .arg(display->geometry.width())
                             .arg(display->geometry.height()));
        }

        const RecordingQuality quality = ModelPreferences::currentRecordingQuality();
        const QualityPreset preset = qualityPreset(quality);
        traceCapture(QStringLiteral("Recording quality preset: %1 — %2×%3 @ %4 fps · %5 kbps · codec=hevc")
                         .arg(rawValue(quality))
                         .arg(preset.width)
                         .arg(preset.height)
                         .arg(preset.framesPerSecond)
                         .arg(preset.averageBitRate / 1000));

        Recording recording;
        recording.id = randomUuid();
        const QString trimmedTitle = title.value_or(QString()).trimmed();
        recording.title = trimmedTitle.isEmpty() ? Recording::untitledTitle() : trimmedTitle;
        recording.startedAt = QDateTime::currentDateTimeUtc();
        if (participants && !participants->isEmpty())
            recording.participants = participants;
        recording.mediaFilename = audioOnly ? QStringLiteral("recording.m4a") : QStringLiteral("recording.mp4");

        if (!QDir().mkpath(recording.folderPath()))
            throw UserFacingError(QStringLiteral("Cannot create the folder ") + recording.folderPath());
        auto writer = std::make_unique<MediaFileWriter>(
            recording.mediaPath(), audioOnly ? MediaFileWriter::FileType::m4a : MediaFileWriter::FileType::mpeg4);
        std::optional<int> videoInput;
        if (!audioOnly) {
            videoInput = writer->addVideoInput({preset.width, preset.height, preset.framesPerSecond,
                                                preset.averageBitRate, preset.quality,
                                                preset.maxKeyFrameInterval()});
            if (!videoInput)
                throw CaptureError::writerInit(QStringLiteral("Video input rejected by writer"));
        }
        m_session = std::make_shared<CaptureSession>(std::move(writer), videoInput,
                                                     CaptureSession::Plan{audioOnly, wantsSystemAudio, wantsMicrophone});

        store.save(recording);
        setCurrentRecording(recording);

        const ScreenGrabber::Settings screenSettings{display ? display->geometry : QRect(), preset.width,
                                                     preset.height, preset.framesPerSecond};
        auto opening = runInBackground([audioOnly, wantsSystemAudio, wantsMicrophone, screenSettings] {
            auto devices = std::make_shared<Devices>();
            if (!audioOnly)
                devices->screen = std::make_unique<ScreenGrabber>(screenSettings);
            if (wantsSystemAudio) {
                const auto monitor = AudioDevices::systemOutputMonitor();
                if (!monitor)
                    throw MediaError(QStringLiteral("No audio output to record from was found."));
                devices->systemAudio = std::make_unique<AudioGrabber>(*monitor);
            }
            if (wantsMicrophone) {
                const auto microphone = AudioDevices::microphone();
                if (!microphone)
                    throw MediaError(QStringLiteral("No microphone was found."));
                devices->microphone = std::make_unique<AudioGrabber>(*microphone);
            }
            return devices;
        });
        m_devices = co_await opening;
        m_devices->start(m_session);
    } catch (const std::exception& error) {
        failStart(error);
        failed = true;
    }
    if (failed) {
        co_await teardown();
        co_return;
    }
    setRecording(true);
}

void CaptureManager::failStart(const std::exception& error)
{
    const auto [domain, code] = errorDomainAndCode(error);
    const QString description = descriptionOf(error);
    traceCapture(QStringLiteral("startCapture failed:\n  domain: %1\n  code: %2\n  localizedDescription: %3\n"
                                "  userInfo keys: \n  underlying: nil\n  preflight at start: %4")
                     .arg(domain)
                     .arg(code)
                     .arg(description, boolText(ScreenAccess::preflight())),
                 Diagnostics::Level::error);
    if (isScreenAccessRefusal(error)) {
        setNeedsScreenRecordingPermission(true);
        setLastError(screenAccessBlockedText());
    } else {
        setLastError(QStringLiteral("Could not start recording: ") + description);
    }
}

QCoro::Task<> CaptureManager::stop(RecordingStore& store)
{
    if (!m_isRecording)
        co_return;
    setRecording(false);
    setBusy(true);
    const auto done = qScopeGuard([this] { setBusy(false); });
    co_await teardown();
    if (!m_currentRecording)
        co_return;
    // Notes, title and participants may have been edited while recording: keep
    // the meeting as the store holds it now. A meeting deleted meanwhile stays deleted.
    std::optional<Recording> finished = store.recording(m_currentRecording->id);
    const bool stillStored = finished.has_value();
    if (!finished)
        finished = m_currentRecording;
    finished->endedAt = QDateTime::currentDateTimeUtc();
    if (stillStored)
        store.save(*finished);
    setCurrentRecording(finished);
}

QCoro::Task<> CaptureManager::teardown()
{
    if (const std::shared_ptr<Devices> devices = std::exchange(m_devices, nullptr)) {
        auto stopping = runInBackground([devices] { devices->stop(); });
        co_await stopping;
    }
    FinalizeResult result;
    if (const std::shared_ptr<CaptureSession> session = std::exchange(m_session, nullptr))
        result = co_await session->finalize();
    if (m_lastError)
        co_return;
    switch (result.kind) {
    case FinalizeResult::Kind::notStarted:
        setLastError(notStartedText());
        logCaptureError(QStringLiteral("Finalize: writer never started (no audio sample before stop)."));
        break;
    case FinalizeResult::Kind::noWriter:
        break;
    case FinalizeResult::Kind::done:
        if (result.status != MediaFileWriter::Status::completed) {
            const int status = int(result.status);
            const QString detail = result.error.value_or(QStringLiteral("no error info"));
            setLastError(QStringLiteral("Recording finalize failed (status=%1): %2").arg(status).arg(detail));
            logCaptureError(QStringLiteral("Finalize failed: status=%1 %2").arg(status).arg(detail));
        }
        break;
    }
}
