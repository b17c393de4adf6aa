/*
 * Drives one capture at a time from the main thread. A start settles a Plan, creates the meeting's
 * folder and a CaptureSession given a factory for its writer, opens every device on a background
 * thread of its own, and only then lists the meeting in the store. A stop, a finish and a write
 * failure reported from the writer thread all go through teardown, which drains the devices up to
 * a time stamp before it finalizes the session. m_busy covers the whole of a start or stop, so a
 * second start is refused meanwhile, and each setter emits its change signal only when the value
 * really changes. A failed start reports its error by kind and removes the meeting folder it may
 * have made.
 */
#include "capture/CaptureManager.h"

#include "capture/CaptureError.h"
#include "capture/CaptureLog.h"
#include "capture/CaptureSession.h"
#include "capture/DisplaySelection.h"
#include "capture/QualityPreset.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "library/TimeLabels.h"
#include "platform/Background.h"
#include "platform/DiskSpace.h"
#include "platform/Folders.h"
#include "platform/RandomUuid.h"
#include "platform/media/AudioDevices.h"
#include "platform/media/AudioGrabber.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaProbe.h"
#include "platform/media/ScreenAccess.h"
#include "platform/media/ScreenCastGrabber.h"
#include "platform/media/ScreenGrabber.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QScopeGuard>

#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {
// The wall clock the devices stamp their samples with.
qint64 nowUs()
{
    // Microseconds at millisecond resolution, so the last three digits are always zero; start and
    // stop clicks are compared against the devices' sample stamps in this unit.
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString screenAccessMissingText()
{
    return QStringLiteral(
        "This desktop session doesn't let Mirvel record the screen. It has neither an X11 display nor a Wayland "
        "session: log in to a desktop session, then quit and reopen Mirvel to start recording.");
}

QString screenAccessBlockedText()
{
    // When USER is unset, the text shows the literal "$USER", so the command still reads as
    // something to fill in.
    const QString user = qEnvironmentVariable("USER", QStringLiteral("$USER"));
    return QStringLiteral("Mirvel can't record the screen because the desktop session is blocking it.\n\n"
                          "To let it record the screen:\n"
                          "  1. Let Mirvel connect to the display; in a terminal run:\n"
                          "     xhost +SI:localuser:")
           + user
           + QStringLiteral("\n  2. Check that DISPLAY names the running X display (now \"")
           + qEnvironmentVariable("DISPLAY") + QStringLiteral("\").\n"
                                                           "  3. Quit Mirvel (Ctrl+Q) and reopen ")
           + QCoreApplication::applicationFilePath()
           + QStringLiteral(" — the display is only looked up at start.\n\n"
                            "If Mirvel still can't record, record audio only: it needs no screen access.");
}

QString notStartedText()
{
    return QStringLiteral(
        "The recording stopped before any audio was captured, so nothing was saved.\n\n"
        "If this keeps happening: make sure the call's audio is actually playing through this computer, "
        "and that screen recording (an X11 display, or the desktop's screen-sharing portal on Wayland) and a "
        "microphone are available (Settings → Sound).");
}

// The error's type and case, for the failure report.
std::pair<QString, int> errorDomainAndCode(const std::exception& error)
{
    // Each case reports its enum as an integer, so the code depends on the order the enum
    // declares; any other exception reports code 0.
    if (const auto* capture = dynamic_cast<const CaptureError*>(&error))
        return {QStringLiteral("CaptureError"), int(capture->kind())};
    if (const auto* media = dynamic_cast<const MediaError*>(&error))
        return {QStringLiteral("MediaError"), int(media->kind())};
    if (const auto* screenCast = dynamic_cast<const ScreenCastError*>(&error))
        return {QStringLiteral("ScreenCastError"), int(screenCast->kind())};
    return {QStringLiteral("std::exception"), 0};
}

// Where an opened device hands its samples: to the session while it lives.
std::function<void(AudioSample)> audioInto(const std::weak_ptr<CaptureSession>& session, AudioKind kind)
{
    // Holds the session weakly: a device thread still delivering after teardown drops its samples
    // instead of keeping the session alive.
    return [session, kind](AudioSample sample) {
        if (auto s = session.lock())
            s->deliverAudio(std::move(sample), kind);
    };
}

std::function<void(VideoSample)> videoInto(const std::weak_ptr<CaptureSession>& session)
{
    return [session](VideoSample sample) {
        if (auto s = session.lock())
            s->deliverVideo(std::move(sample));
    };
}

QString descriptionOf(const std::exception& error)
{
    // A UserFacingError already carries text meant for the user; anything else falls back to
    // what(), decoded as UTF-8.
    if (const auto* userFacing = dynamic_cast<const UserFacingError*>(&error))
        return userFacing->message();
    return QString::fromUtf8(error.what());
}

// How a failed start reaches the user, by the kind of its error.
enum class StartFailure {
    portalMissing,   // no portal to ask: its own text, no question of permission
    screenDeclined,  // the desktop's chooser or portal gave no screen: its own text
    displayBlocked,  // the X display refused the connection
    other,           // "Could not start recording: " and the error's text
};

StartFailure startFailureOf(const std::exception& error)
{
    // Every ScreenCastError kind is handled, so only a stream error reaches the generic text.
    if (const auto* screenCast = dynamic_cast<const ScreenCastError*>(&error)) {
        switch (screenCast->kind()) {
        case ScreenCastError::Kind::portalMissing:
            return StartFailure::portalMissing;
        case ScreenCastError::Kind::cancelled:
        case ScreenCastError::Kind::refused:
        case ScreenCastError::Kind::noAnswer:
            return StartFailure::screenDeclined;
        case ScreenCastError::Kind::stream:
            return StartFailure::other;
        }
    }
    // Only a MediaError of the screenAccess kind counts as a blocked display; any other MediaError
    // gets the generic prefix.
    if (const auto* media = dynamic_cast<const MediaError*>(&error); media && media->kind() == MediaError::Kind::screenAccess)
        return StartFailure::displayBlocked;
    return StartFailure::other;
}

// The new meeting, before anything of it is on disk.
Recording newMeeting(bool audioOnly, const std::optional<QString>& title, const std::optional<QStringList>& participants)
{
    Recording recording;
    recording.id = randomUuid();
    // A title of only whitespace trims to empty and becomes the untitled title, just like a
    // missing one.
    const QString trimmedTitle = title.value_or(QString()).trimmed();
    recording.title = trimmedTitle.isEmpty() ? Recording::untitledTitle() : trimmedTitle;
    recording.startedAt = QDateTime::currentDateTimeUtc();
    // An empty participant list is treated like none, so the field is set only when a name was
    // given.
    if (participants && !participants->isEmpty())
        recording.participants = participants;
    // The file name follows audioOnly, matching the m4a or mpeg4 writer that startSession creates.
    recording.mediaFilename = audioOnly ? QStringLiteral("recording.m4a") : QStringLiteral("recording.mp4");
    return recording;
}

// Throws DiskFullError, or a UserFacingError for any other failure.
void makeMeetingFolder(const RecordingStore& store, const Recording& recording)
{
    const QString folder = store.folderPath(recording.id);
    const std::error_code error = Folders::makePrivatePath(folder);
    if (!error)
        return;
    // A full disk gets its own error type naming the library folder; every other failure names the
    // folder that could not be made.
    if (DiskSpace::isNoSpaceError(error.value()))
        throw DiskFullError(store.libraryFolder());
    throw UserFacingError(QStringLiteral("Cannot create the folder ") + folder);
}
}

// What one capture records, settled before anything opens.
struct CaptureManager::Plan {
    // The defaults are placeholders: planCapture fills in every field.
    bool audioOnly = false;
    bool wantsSystemAudio = true;
    bool wantsMicrophone = false;
    ScreenAccess::Route screenRoute = ScreenAccess::Route::x11;
    RecordDisplayChoice display = RecordDisplayChoice::active();
    ScreenCastSession::Request screenCast;
    RecordingQuality quality = RecordingQuality::standard;
    QualityPreset preset;
};

// The devices of a running capture: what the system's capture stream is elsewhere.
// Each is opened and started on a worker thread of its own, so the sources
// record from the moment each one opens.
struct CaptureManager::Devices {
    // Holds either grabber kind through ScreenFeed, so stopAfter drains the X11 path and the
    // portal path alike.
    std::unique_ptr<ScreenFeed> screen;
    // The portal's grant of the screen (Wayland), to restore it next time.
    std::optional<std::pair<QString, QSize>> screenCastGrant;
    std::unique_ptr<AudioGrabber> systemAudio;
    std::unique_ptr<AudioGrabber> microphone;

    // Each opens its device and starts it into the session; blocking. They
    // throw the device's own error (MediaError, ScreenCastError) or
    // CaptureError::noDisplay.
    void openSystemAudio(const CaptureDevices& makers, const std::weak_ptr<CaptureSession>& session)
    {
        systemAudio = openAudio(makers, makers.systemOutput(),
                                QStringLiteral("No audio output to record from was found."), session, AudioKind::system);
    }

    void openMicrophone(const CaptureDevices& makers, const std::weak_ptr<CaptureSession>& session)
    {
        microphone = openAudio(makers, makers.microphone(), QStringLiteral("No microphone was found."), session,
                               AudioKind::microphone);
    }

    void openScreen(const CaptureDevices& makers, const Plan& plan, const std::weak_ptr<CaptureSession>& session)
    {
        // Both branches set screen or throw, so the start below always has a feed to start.
        if (plan.screenRoute == ScreenAccess::Route::portal)
            openGrantedScreen(makers, plan);
        else
            openDisplay(makers, plan);
        screen->start(videoInto(session));
    }

    // Keeps what the devices recorded up to `timeUs` (a sound server hands
    // its audio over late), then stops them; returns once no device thread runs.
    void stopAfter(qint64 timeUs)
    {
        // Each device gets the same 2.5 s limit to hand over its late samples stamped before
        // timeUs.
        static constexpr std::chrono::milliseconds longestDelivery{2500};
        // Draining runs on one thread per device, so the wait is that of the slowest device rather
        // than the sum of all three.
        std::vector<std::thread> draining;
        if (screen)
            draining.emplace_back([this, timeUs] { screen->stopAfter(timeUs, longestDelivery); });
        if (systemAudio)
            draining.emplace_back([this, timeUs] { systemAudio->stopAfter(timeUs, longestDelivery); });
        if (microphone)
            draining.emplace_back([this, timeUs] { microphone->stopAfter(timeUs, longestDelivery); });
        for (std::thread& thread : draining)
            thread.join();
    }

private:
    static std::unique_ptr<AudioGrabber> openAudio(const CaptureDevices& makers,
                                                   const std::optional<AudioSourceInfo>& source,
                                                   const QString& missingText,
                                                   const std::weak_ptr<CaptureSession>& session, AudioKind kind)
    {
        // Without a source there is nothing to open; the text given by the caller becomes the
        // user's message.
        if (!source)
            throw MediaError(missingText);
        std::unique_ptr<AudioGrabber> grabber = makers.openAudio(*source);
        // The grabber is started before it is returned; if start throws, the unique_ptr destroys
        // it and the field stays empty.
        grabber->start(audioInto(session, kind));
        return grabber;
    }

    // The screen the desktop's portal grants (Wayland).
    void openGrantedScreen(const CaptureDevices& makers, const Plan& plan)
    {
        std::unique_ptr<ScreenCastGrabber> grabber = makers.openScreenCast(ScreenCastGrabber::Settings{
            plan.preset.width, plan.preset.height, plan.preset.framesPerSecond, plan.screenCast});
        const QString& askedToken = plan.screenCast.restoreToken;
        // "restored" is true only when a token was asked for and the portal returned that same
        // token.
        traceCapture(QStringLiteral("Recording the screen the portal granted: size=%1x%2 restored=%3")
                         .arg(grabber->screenSize().width())
                         .arg(grabber->screenSize().height())
                         .arg(boolText(!askedToken.isEmpty() && grabber->restoreToken() == askedToken)));
        // Kept before the grabber moves into screen, so openDevices can still save the grant when
        // another device fails.
        screenCastGrant = std::pair{grabber->restoreToken(), grabber->screenSize()};
        screen = std::move(grabber);
    }

    // The chosen X11 display.
    void openDisplay(const CaptureDevices& makers, const Plan& plan)
    {
        const std::optional<quint32> underPointer = Displays::underPointer();
        // The plan's choice is resolved against the displays now listed and the one under the
        // pointer; no match ends the start with noDisplay.
        const std::optional<DisplayInfo> display = chooseDisplay(Displays::list(), plan.display, underPointer);
        if (!display)
            throw CaptureError::noDisplay();
        traceCapture(QStringLiteral("Recording display: id=%1 size=%2x%3")
                         .arg(display->id)
                         .arg(display->geometry.width())
                         .arg(display->geometry.height()));
        screen = makers.openScreen(ScreenGrabber::Settings{display->geometry, plan.preset.width, plan.preset.height,
                                                           plan.preset.framesPerSecond});
    }
};

CaptureManager::CaptureManager(ModelPreferences& preferences, CaptureDevices devices, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_deviceMakers(std::move(devices))
{
}

CaptureManager::~CaptureManager() = default;

bool CaptureManager::isRecording() const { return m_isRecording; }
const std::optional<Recording>& CaptureManager::currentRecording() const { return m_currentRecording; }
const std::optional<QString>& CaptureManager::lastError() const { return m_lastError; }
bool CaptureManager::needsScreenRecordingPermission() const { return m_needsScreenRecordingPermission; }
bool CaptureManager::isBusy() const { return m_busy; }

// True for the held recording while a start or stop is busy as well as while recording, so a
// caller sees a stopping meeting as still captured.
bool CaptureManager::isCapturing(const QUuid& recordingId) const
{
    return (m_isRecording || m_busy) && m_currentRecording && m_currentRecording->id == recordingId;
}

void CaptureManager::setLastError(std::optional<QString> message)
{
    // Like every setter here, this emits only on a real change, so listeners never see a repeated
    // value.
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
    // Taken before any check, so the start delay recorded in stop measures from the user's click.
    const qint64 clickUs = nowUs();
    if (!acceptsStart())
        co_return;
    setBusy(true);
    // The guard clears busy on every way out, including the early co_returns and a failed start.
    const auto done = qScopeGuard([this] { setBusy(false); });
    // A new attempt clears the previous error and the permission prompt before anything can set
    // them again.
    setLastError(std::nullopt);
    setNeedsScreenRecordingPermission(false);

    // Audio alone never needs the screen.
    const ScreenAccess::Route screenRoute = ScreenAccess::route();
    // screenReachable sets the error and the permission flag itself, so returning is enough here.
    if (!audioOnly && !screenReachable(screenRoute))
        co_return;
    std::optional<Recording> recording;
    std::exception_ptr failure;
    // Only std::exception is caught; the failure is kept and handled outside the try so that the
    // handlers below can co_await.
    try {
        auto planning = planCapture(audioOnly, audioSource, std::move(displayChoice), screenRoute);
        const Plan plan = co_await planning;
        recording = newMeeting(audioOnly, title, participants);
        makeMeetingFolder(store, *recording);
        startSession(store.mediaPath(*recording), plan);
        auto opening = openDevices(plan);
        co_await opening;
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    // A failure, or a store that cannot list the meeting, both end in abandonStart; only a listed
    // meeting returns with devices running.
    if (failure)
        failStart(failure);
    else if (publishStarted(store, *recording, clickUs))
        co_return;
    // When the failure came before newMeeting no folder was made, so there is nothing to remove.
    auto abandoning = abandonStart(recording ? std::optional(store.folderPath(recording->id)) : std::nullopt);
    co_await abandoning;
}

bool CaptureManager::acceptsStart() const
{
    traceCapture(QStringLiteral("start() entered — isRecording=%1 lastError=%2")
                     .arg(boolText(m_isRecording), m_lastError.value_or(QStringLiteral("nil"))));
    // A running recording refuses a second start instead of replacing it.
    if (m_isRecording) {
        traceCapture(QStringLiteral("start() returning early because isRecording is already true"));
        return false;
    }
    // A start or stop still under way owns the devices and the writer state.
    if (m_busy) {
        traceCapture(QStringLiteral("start() returning early because a start or stop is under way"));
        return false;
    }
    return true;
}

bool CaptureManager::screenReachable(ScreenAccess::Route route)
{
    // The portal's own answers tell whether a Wayland session shares the
    // screen, once the screen is asked for.
    if (route != ScreenAccess::Route::x11)
        return true;
    const bool preflight = ScreenAccess::preflight();
    traceCapture(QStringLiteral("Screen access preflight = %1").arg(boolText(preflight)));
    if (!preflight) {
        setNeedsScreenRecordingPermission(true);
        setLastError(screenAccessMissingText());
    }
    return preflight;
}

QCoro::Task<CaptureManager::Plan> CaptureManager::planCapture(bool audioOnly, AudioSource audioSource,
                                                               std::optional<RecordDisplayChoice> displayChoice,
                                                               ScreenAccess::Route screenRoute)
{
    // This may block on the sound server, so it runs in the background before the plan is built.
    auto probing = effectiveAudioSource(audioSource);
    const AudioSource source = co_await probing;
    const RecordingQuality quality = m_preferences.recordingQuality();
    // The two wants come from the source: systemOnly gives system audio only, microphoneOnly gives
    // the microphone only, and any other value gives both.
    co_return Plan{
        .audioOnly = audioOnly,
        .wantsSystemAudio = source != AudioSource::microphoneOnly,
        .wantsMicrophone = source != AudioSource::systemOnly,
        .screenRoute = screenRoute,
        .display = displayChoice.value_or(m_preferences.recordDisplayChoice()),
        .screenCast = {m_preferences.screenCastRestoreToken(), m_screenChoiceTimeout},
        .quality = quality,
        .preset = qualityPreset(quality),
    };
}

QCoro::Task<AudioSource> CaptureManager::effectiveAudioSource(AudioSource requested) const
{
    // A system-only start never asks for the microphone, so nothing is probed.
    if (requested == AudioSource::systemOnly)
        co_return requested;
    // The lookup function is copied out so the background thread does not read the member.
    auto finding = runInBackground([findMicrophone = m_deviceMakers.microphone] {
        try {
            return findMicrophone().has_value();
        } catch (const MediaError& error) {
            // The system sound's lookup says so when the capture opens.
            if (error.kind() == MediaError::Kind::soundServerUnreachable)
                return false;
            // Any other MediaError propagates and fails the whole start.
            throw;
        }
    });
    const bool microphoneAvailable = co_await finding;
    traceCapture(QStringLiteral("Microphone authorization status = %1")
                     .arg(microphoneAvailable ? QStringLiteral("authorized") : QStringLiteral("denied")));
    if (microphoneAvailable)
        co_return requested;
    traceCapture(QStringLiteral("Degrading audio to systemOnly because no microphone input is available."));
    // Without a microphone, even a microphone-only request becomes system-only.
    co_return AudioSource::systemOnly;
}

void CaptureManager::startSession(const QString& mediaPath, const Plan& plan)
{
    const QualityPreset& preset = plan.preset;
    traceCapture(QStringLiteral("Recording quality preset: %1 — %2×%3 @ %4 fps · %5 kbps · codec=hevc")
                     .arg(rawValue(plan.quality))
                     .arg(preset.width)
                     .arg(preset.height)
                     .arg(preset.framesPerSecond)
                     .arg(preset.averageBitRate / 1000));
    const bool audioOnly = plan.audioOnly;
    // The session gets only copies of the path, the mode and the preset, so its writer factory
    // does not depend on this object or on the Plan outliving it.
    m_session = std::make_shared<CaptureSession>(
        [mediaPath, audioOnly, preset] {
            // Audio-only writes m4a with no video input; otherwise mpeg4 with one HEVC video
            // input; both use the fragmented layout.
            auto writer = std::make_unique<MediaFileWriter>(
                mediaPath, audioOnly ? MediaFileWriter::FileType::m4a : MediaFileWriter::FileType::mpeg4,
                MediaFileWriter::Layout::fragmented);
            std::optional<int> videoInput;
            if (!audioOnly) {
                videoInput = writer->addVideoInput({preset.width, preset.height, preset.framesPerSecond,
                                                    preset.averageBitRate, preset.quality,
                                                    preset.maxKeyFrameInterval()});
                // A video input the writer refuses becomes writerInit, which reaches the user as
                // "Media writer could not start".
                if (!videoInput)
                    throw CaptureError::writerInit(QStringLiteral("Video input rejected by writer"));
            }
            return CaptureSession::Writer{std::move(writer), videoInput};
        },
        CaptureSession::Plan{audioOnly, plan.wantsSystemAudio, plan.wantsMicrophone}, writeFailureHandler());
}

QCoro::Task<> CaptureManager::openDevices(Plan plan)
{
    // Published in m_devices before anything opens, so a teardown after a failure stops whatever
    // did open.
    const auto devices = std::make_shared<Devices>();
    m_devices = devices;
    const std::weak_ptr<CaptureSession> session = m_session;
    const QFuture<void> writerReady = m_session->writerReady();
    // A copy of the makers, so that each background task owns its functions.
    const CaptureDevices makers = m_deviceMakers;
    // All four tasks start at once; the last one only waits on the session's writerReady future,
    // so a failure there joins the other failures.
    std::array opening{
        runInBackground([makers, devices, session, plan] {
            if (plan.wantsSystemAudio)
                devices->openSystemAudio(makers, session);
        }),
        runInBackground([makers, devices, session, plan] {
            if (plan.wantsMicrophone)
                devices->openMicrophone(makers, session);
        }),
        // The display is looked up alongside: the sound does not wait for it.
        runInBackground([makers, devices, session, plan] {
            if (!plan.audioOnly)
                devices->openScreen(makers, plan, session);
        }),
        runInBackground([writerReady] {
            // The captured future is const inside the lambda; a copy can be waited on.
            QFuture<void> ready = writerReady;
            ready.waitForFinished();
        }),
    };
    // Every opening ends before a failure tears the others down.
    std::exception_ptr failure;
    // Every task is awaited even after one has failed: the first failure is kept, and the later
    // ones are dropped.
    for (auto& work : opening) {
        try {
            co_await work;
        } catch (const std::exception&) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    // A grant stays the user's choice whatever else failed.
    if (const auto& grant = devices->screenCastGrant; grant && !grant->first.isEmpty())
        m_preferences.setScreenCastGrant(grant->first, grant->second);
    if (failure)
        std::rethrow_exception(failure);
}

bool CaptureManager::publishStarted(RecordingStore& store, const Recording& recording, qint64 clickUs)
{
    // A meeting whose file cannot be written would be listed until the
    // next start and then vanish: a full disk refuses the start instead.
    if (const std::optional<QString> notSaved = store.addIfWritten(recording)) {
        logCaptureError(QStringLiteral("startCapture failed: the new meeting could not be saved: ") + *notSaved);
        setLastError(QStringLiteral("Could not start recording: ") + *notSaved);
        return false;
    }
    // Kept for stopAfterWriteFailure, which has no store passed in; the click time feeds the
    // timing in stop.
    m_store = &store;
    m_startClickUs = clickUs;
    setCurrentRecording(recording);
    setRecording(true);
    return true;
}

QCoro::Task<> CaptureManager::abandonStart(std::optional<QString> meetingFolder)
{
    // The stop time is now, since no samples of an abandoned start are worth keeping.
    auto tearingDown = teardown(nowUs());
    co_await tearingDown;
    // The meeting was never saved: its folder is nobody's.
    if (meetingFolder)
        QDir(*meetingFolder).removeRecursively();
}

void CaptureManager::failStart(const std::exception_ptr& failure)
{
    try {
        // Rethrown so the typed error can be examined; failure always holds a std::exception,
        // since start catches nothing else.
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        traceStartFailure(error);
        const QString description = descriptionOf(error);
        switch (startFailureOf(error)) {
        case StartFailure::portalMissing:
            setLastError(description);
            break;
        case StartFailure::screenDeclined:
            setNeedsScreenRecordingPermission(true);
            setLastError(description);
            break;
        case StartFailure::displayBlocked:
            setNeedsScreenRecordingPermission(true);
            // A refused X display gets step-by-step instructions instead of the error's own text.
            setLastError(screenAccessBlockedText());
            break;
        case StartFailure::other:
            setLastError(QStringLiteral("Could not start recording: ") + description);
            break;
        }
    }
}

void CaptureManager::traceStartFailure(const std::exception& error)
{
    const auto [domain, code] = errorDomainAndCode(error);
    traceCapture(QStringLiteral("startCapture failed:\n  domain: %1\n  code: %2\n  localizedDescription: %3\n"
                                "  userInfo keys: \n  underlying: nil\n  preflight at start: %4")
                     .arg(domain)
                     .arg(code)
                     // The portal's check is a call on the session bus: not on the main thread.
                     .arg(descriptionOf(error), ScreenAccess::route() == ScreenAccess::Route::portal
                                                    ? QStringLiteral("portal")
                                                    : boolText(ScreenAccess::preflight())),
                 Diagnostics::Level::error);
}

QCoro::Task<> CaptureManager::stop(RecordingStore& store)
{
    if (!m_isRecording)
        co_return;
    // Cleared before teardown so that a write failure arriving meanwhile finds no recording and
    // leaves this stop to finish.
    setRecording(false);
    setBusy(true);
    const auto done = qScopeGuard([this] { setBusy(false); });
    const qint64 stopClickUs = nowUs();
    // The devices keep what they captured up to the click, and not up to when teardown gets to
    // run.
    const FinalizeResult result = co_await teardown(stopClickUs);
    // Both delays are in milliseconds: a first sample at click + 350,000 µs gives 350 ms of start
    // delay, and the stop delay counts from the last sample's end back to the stop click.
    if (result.firstSampleUs && result.lastSampleEndUs)
        m_lastTiming = Timing{(*result.firstSampleUs - m_startClickUs) / 1000,
                              (stopClickUs - *result.lastSampleEndUs) / 1000};
    reportFinalize(result);
    saveFinished(store, FailedSave::publish);
}

QCoro::Task<> CaptureManager::finish(RecordingStore& store)
{
    // Waits out a start still under way, so that a meeting started just before the finish is
    // stopped and saved too.
    while (m_busy) {
        auto settled = qCoro(this, &CaptureManager::busyChanged);
        co_await settled;
    }
    // If the wait ended with nothing recording, stop returns at once.
    auto stopping = stop(store);
    co_await stopping;
}

void CaptureManager::saveFinished(RecordingStore& store, FailedSave failedSave)
{
    if (!m_currentRecording)
        return;
    // Notes, title and participants may have been edited while recording: keep
    // the meeting as the store holds it now. A meeting deleted meanwhile stays deleted.
    std::optional<Recording> finished = store.recording(m_currentRecording->id);
    const bool stillStored = finished.has_value();
    if (!finished)
        finished = m_currentRecording;
    // The start is kept and the end is set to now.
    finished->setSpan(finished->startedAt, QDateTime::currentDateTimeUtc());
    // publish uses plain save; logOnly only logs a failure, since a disk that already failed the
    // media file would fail here too.
    if (stillStored && failedSave == FailedSave::publish) {
        store.save(*finished);
    } else if (stillStored) {
        // Its end is found again from the media file at the next start.
        if (const std::optional<QString> failure = store.saveReturningFailure(*finished))
            logCaptureError(QStringLiteral("Couldn't save the stopped meeting: ") + *failure);
    }
    // The manager keeps the finished meeting, with its end, whether or not it was saved.
    setCurrentRecording(finished);
}

CaptureSession::FailureHandler CaptureManager::writeFailureHandler()
{
    // Runs on the writer thread; the capture ends on the main thread.
    return [this](const WriteFailure& failure) {
        // Queued with this as context, so the stop runs on the main thread, and not at all once
        // the manager is gone.
        QMetaObject::invokeMethod(this, [this, failure] { startDetachedStop(failure); }, Qt::QueuedConnection);
    };
}

void CaptureManager::startDetachedStop(const WriteFailure& failure)
{
    // The task runs unawaited, with an empty continuation: nothing waits for a stop that a write
    // failure starts.
    QCoro::connect(stopAfterWriteFailure(failure), this, [] {});
}

QCoro::Task<> CaptureManager::stopAfterWriteFailure(WriteFailure failure)
{
    // A stop already under way keeps what was written as well.
    if (!m_isRecording || !m_store)
        co_return;
    setRecording(false);
    setBusy(true);
    const auto done = qScopeGuard([this] { setBusy(false); });
    // The devices are drained up to now, so whatever the writer had already taken is kept.
    co_await teardown(nowUs());
    double saved = 0;
    if (m_currentRecording) {
        const QString path = m_store->mediaPath(*m_currentRecording);
        try {
            auto probing = runInBackground([path] { return probeMedia(path); });
            const MediaInfo info = co_await probing;
            // A file that is unplayable or has no finite duration counts as nothing saved, so the
            // message says everything up to the zero mark.
            if (info.isPlayable && std::isfinite(info.durationSeconds))
                saved = info.durationSeconds;
        } catch (const MediaError&) {
            // Nothing readable was written: nothing up to 0:00.
        }
    }
    const QString reason = failure.diskFull ? QStringLiteral("the disk is full") : failure.reason;
    // The saved duration is cut to whole seconds: 83.7 s becomes 83 before formatting.
    setLastError(QStringLiteral("Recording stopped: %1. Everything up to %2 was saved.")
                     .arg(reason, formatWholeSeconds(qint64(saved))));
    // The same full disk fails the meeting's file too: the message above says all.
    saveFinished(*m_store, FailedSave::logOnly);
}

QCoro::Task<FinalizeResult> CaptureManager::teardown(qint64 stopClickUs)
{
    // The members are cleared before waiting, so a second teardown running meanwhile finds nothing
    // left to stop or finalize.
    if (const std::shared_ptr<Devices> devices = std::exchange(m_devices, nullptr)) {
        // Devices stop before the session finalizes, so late samples still reach the writer before
        // it closes.
        auto stopping = runInBackground([devices, stopClickUs] { devices->stopAfter(stopClickUs); });
        co_await stopping;
    }
    FinalizeResult result;
    // With no session, the result stays default-constructed.
    if (const std::shared_ptr<CaptureSession> session = std::exchange(m_session, nullptr))
        result = co_await session->finalize();
    co_return result;
}

void CaptureManager::reportFinalize(const FinalizeResult& result)
{
    // An error already set, for example by a write failure, is the one the user keeps seeing.
    if (m_lastError)
        return;
    switch (result.kind) {
    case FinalizeResult::Kind::notStarted:
        setLastError(notStartedText());
        logCaptureError(QStringLiteral("Finalize: writer never started (no audio sample before stop)."));
        break;
    // No writer means nothing was meant to be written, so this kind stays silent.
    case FinalizeResult::Kind::noWriter:
        break;
    case FinalizeResult::Kind::done:
        // Only a completed status counts as success; any other status is reported with the
        // writer's error, or "no error info".
        if (result.status != MediaFileWriter::Status::completed) {
            const int status = int(result.status);
            const QString detail = result.error.value_or(QStringLiteral("no error info"));
            setLastError(QStringLiteral("Recording finalize failed (status=%1): %2").arg(status).arg(detail));
            logCaptureError(QStringLiteral("Finalize failed: status=%1 %2").arg(status).arg(detail));
        }
        break;
    }
}
