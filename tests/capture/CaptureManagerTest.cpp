#include "support/TaskOutcome.h"

#include "BeepPlayer.h"
#include "TonePlayer.h"

#include "capture/AudioExtractor.h"
#include "capture/CaptureManager.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "platform/DiskSpace.h"
#include "platform/SettingsStore.h"
#include "platform/media/MediaError.h"
#include "platform/media/ScreenCastSession.h"
#include "support/MediaInspection.h"
#include "support/ScratchMount.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <ostream>

using namespace MediaInspection;
using namespace std::chrono_literals;

namespace {
constexpr double callTone = 440;   // what the system plays
constexpr double voiceTone = 1000;  // what the microphone hears
// Tests run side by side on the one test sink: a second test playing the same
// frequency could cancel the first one's tone, so each test has its own.
constexpr double audioOnlyTone = 660;
constexpr double noMicrophoneTone = 880;

using TestSupport::pump;

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < timeoutMs)
        pump(20);
    return done();
}

class CaptureManagerTest : public ::testing::Test {
protected:
    void SetUp() override { m_preferences.setRecordingQuality(RecordingQuality::low); }

    void start(bool audioOnly, AudioSource source, std::optional<QString> title = std::nullopt)
    {
        auto starting = m_capture.start(m_store, audioOnly, source, RecordDisplayChoice::active(), std::move(title),
                                        QStringList());
        QCoro::waitFor(starting);
    }
    void stop() { QCoro::waitFor(m_capture.stop(m_store)); }

    QTemporaryDir m_dir;
    RecordingStore m_store{TestSupport::folders()};
    SettingsStore m_settings{m_dir.filePath(QStringLiteral("settings.json"))};
    ModelPreferences m_preferences{m_settings};
    CaptureManager m_capture{m_preferences, CaptureDevices::system()};
};

TEST_F(CaptureManagerTest, ScreenCaptureKeepsEachSourceOnItsOwnTrack)
{
    TonePlayer call(m_dir, callTone);
    TonePlayer voice(m_dir, voiceTone, qEnvironmentVariable("MIRVEL_TEST_MICROPHONE_SINK"));

    QElapsedTimer sinceClick;
    sinceClick.start();
    start(false, AudioSource::both, "  Weekly sync \n");
    ASSERT_TRUE(m_capture.isRecording()) << m_capture.lastError().value_or("").toStdString();
    const Recording started = *m_capture.currentRecording();
    EXPECT_EQ(started.title, "Weekly sync");
    EXPECT_FALSE(started.participants);
    EXPECT_EQ(started.mediaFilename, "recording.mp4");
    EXPECT_TRUE(m_capture.isCapturing(started.id));
    pump(3000);
    const double recordedSeconds = sinceClick.elapsed() / 1000.0;
    stop();

    EXPECT_FALSE(m_capture.isRecording());
    EXPECT_FALSE(m_capture.isCapturing(started.id));
    EXPECT_FALSE(m_capture.lastError()) << m_capture.lastError()->toStdString();
    EXPECT_TRUE(m_capture.currentRecording()->endedAt);
    // A recording of a meeting is its user's alone.
    EXPECT_EQ(TestSupport::fileMode(m_store.folderPath(started.id)), 0700);
    EXPECT_EQ(TestSupport::fileMode(m_store.mediaPath(started)), 0600);
    const File file = inspect(m_store.mediaPath(started));
    const QList<Track> video = file.tracksOfType("video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video.first().codec, "hevc");
    EXPECT_EQ(video.first().width, 854);
    EXPECT_EQ(video.first().height, 480);
    // Sound from when the devices opened after the click until the stop.
    EXPECT_GE(file.duration, 2.8);
    EXPECT_LE(file.duration, recordedSeconds + 0.2);
    const QList<Track> audio = file.tracksOfType("audio");
    ASSERT_EQ(audio.size(), 2);
    // The call's track first, then the microphone's, each named for players.
    EXPECT_EQ(audio[0].channels, 2);
    EXPECT_EQ(audioTrackTitles(m_store.mediaPath(started)), (QStringList{"System audio", "Microphone"}));
    for (const Track& track : audio) {
        SCOPED_TRACE(track.channels);
        EXPECT_EQ(track.codec, "aac");
        const bool isSystem = track.channels == 2;  // the test microphone is mono
        const auto samples = decodeMono(m_store.mediaPath(started), track.index, 16000);
        const double own = toneAmplitude(samples, 16000, isSystem ? callTone : voiceTone);
        const double other = toneAmplitude(samples, 16000, isSystem ? voiceTone : callTone);
        EXPECT_GT(own, 0.1);
        EXPECT_LT(other, own / 50);
    }

    // The transcription's audio holds both voices, from time zero.
    const QString extracted = m_dir.filePath("audio.m4a");
    ASSERT_FALSE(outcomeOf(AudioExtractor::extract(m_store.mediaPath(started), extracted)).error);
    const File speech = inspect(extracted);
    ASSERT_EQ(speech.tracks.size(), 1);
    EXPECT_EQ(speech.tracks.first().channels, 1);
    EXPECT_EQ(speech.tracks.first().sampleRate, 16000);
    EXPECT_NEAR(speech.tracks.first().firstTime, 0, 0.1);
    EXPECT_NEAR(speech.duration, file.duration, 0.3);
    const auto mixed = decodeMono(extracted, 0, 16000);
    EXPECT_GT(toneAmplitude(mixed, 16000, callTone), 0.1);
    EXPECT_GT(toneAmplitude(mixed, 16000, voiceTone), 0.1);
}

TEST_F(CaptureManagerTest, AudioOnlyWritesAnM4aWithoutVideo)
{
    TonePlayer call(m_dir, audioOnlyTone);
    start(true, AudioSource::systemOnly);
    ASSERT_TRUE(m_capture.isRecording());
    pump(1500);
    stop();

    const Recording finished = *m_capture.currentRecording();
    EXPECT_EQ(finished.title, "Untitled meeting");
    EXPECT_EQ(finished.mediaFilename, "recording.m4a");
    const File file = inspect(m_store.mediaPath(finished));
    EXPECT_TRUE(file.tracksOfType("video").isEmpty());
    ASSERT_EQ(file.tracksOfType("audio").size(), 1);
    EXPECT_GT(toneAmplitude(decodeMono(m_store.mediaPath(finished), 0, 16000), 16000, audioOnlyTone), 0.1);
}

// A desktop without a microphone: a capture asked for both sources records the
// system's output alone rather than failing.
TEST_F(CaptureManagerTest, WithoutAMicrophoneBothSourcesBecomeTheSystemOutputAlone)
{
    CaptureDevices devices = CaptureDevices::system();
    devices.microphone = [] { return std::optional<AudioSourceInfo>(); };
    CaptureManager capture(m_preferences, devices);
    TonePlayer call(m_dir, noMicrophoneTone);
    QCoro::waitFor(capture.start(m_store, true, AudioSource::both, RecordDisplayChoice::active(), std::nullopt,
                                 QStringList()));
    ASSERT_TRUE(capture.isRecording()) << capture.lastError().value_or(QString()).toStdString();
    pump(1500);
    QCoro::waitFor(capture.stop(m_store));

    const Recording finished = *capture.currentRecording();
    ASSERT_EQ(inspect(m_store.mediaPath(finished)).tracksOfType("audio").size(), 1);
    EXPECT_GT(toneAmplitude(decodeMono(m_store.mediaPath(finished), 0, 16000), 16000, noMicrophoneTone), 0.1);
}

// No sound server is a different fault from a server without an output, and
// the user fixes it differently: Record tells the two apart.
TEST_F(CaptureManagerTest, RecordTellsAMissingSoundServerFromAMissingOutput)
{
    struct Case {
        const char* name;
        std::function<void(CaptureDevices&)> prepare;
        QString expectedError;
    };
    const std::optional<QByteArray> savedServer =
        qEnvironmentVariableIsSet("PULSE_SERVER") ? std::optional(qgetenv("PULSE_SERVER")) : std::nullopt;
    const Case cases[] = {
        {"no server",
         [](CaptureDevices&) { qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native"); },
         QStringLiteral("The sound server (PipeWire or PulseAudio) can't be reached, so there is no sound to record. "
                        "Start it — for example with “systemctl --user start pipewire-pulse” — then try again.")},
        {"no output", [](CaptureDevices& devices) { devices.systemOutput = [] { return std::optional<AudioSourceInfo>(); }; },
         QStringLiteral("No audio output to record from was found.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureDevices devices = CaptureDevices::system();
        c.prepare(devices);
        CaptureManager capture(m_preferences, devices);
        QCoro::waitFor(capture.start(m_store, true, AudioSource::both, RecordDisplayChoice::active(), std::nullopt,
                                     QStringList()));
        if (savedServer)
            qputenv("PULSE_SERVER", *savedServer);
        else
            qunsetenv("PULSE_SERVER");
        EXPECT_FALSE(capture.isRecording());
        EXPECT_EQ(capture.lastError().value_or(QString()), QStringLiteral("Could not start recording: ") + c.expectedError);
    }
}

TEST_F(CaptureManagerTest, StopKeepsWhatWasEditedInTheStoreMeanwhile)
{
    start(true, AudioSource::systemOnly);
    ASSERT_TRUE(m_capture.isRecording());
    Recording edited = *m_store.recording(m_capture.currentRecording()->id);
    edited.title = "Renamed while recording";
    edited.userNotes = "decided to ship";
    edited.participants = QStringList{"Ana", "Bo"};
    m_store.save(edited);
    pump(500);
    stop();

    const Recording stored = *m_store.recording(edited.id);
    EXPECT_EQ(stored.title, "Renamed while recording");
    EXPECT_EQ(stored.userNotes, "decided to ship");
    EXPECT_EQ(stored.participants, QStringList({"Ana", "Bo"}));
    EXPECT_TRUE(stored.endedAt);
    EXPECT_EQ(*m_capture.currentRecording(), stored);
    // A second stop changes nothing.
    stop();
    EXPECT_EQ(*m_store.recording(edited.id), stored);
}

TEST_F(CaptureManagerTest, StartIsRefusedWhileAnotherStartOrACaptureRuns)
{
    QList<bool> busyChanges;
    QObject::connect(&m_capture, &CaptureManager::busyChanged, [&] { busyChanges.append(m_capture.isBusy()); });
    auto first = m_capture.start(m_store, true, AudioSource::both, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(m_capture.isBusy());
    auto second = m_capture.start(m_store, true, AudioSource::both, std::nullopt, std::nullopt, std::nullopt);
    QCoro::waitFor(first);
    QCoro::waitFor(second);
    ASSERT_TRUE(m_capture.isRecording());
    EXPECT_FALSE(m_capture.isBusy());
    EXPECT_EQ(busyChanges, QList<bool>({true, false}));
    EXPECT_EQ(m_store.recordings().size(), 1);

    start(true, AudioSource::systemOnly);
    EXPECT_EQ(m_store.recordings().size(), 1);
    stop();
}

TEST_F(CaptureManagerTest, WithoutAnXDisplayOnlyAudioCanBeRecorded)
{
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    start(false, AudioSource::systemOnly);
    EXPECT_FALSE(m_capture.isRecording());
    EXPECT_TRUE(m_capture.needsScreenRecordingPermission());
    EXPECT_TRUE(m_capture.lastError()->startsWith("This desktop session doesn't let Mirvel record the screen."));
    EXPECT_TRUE(m_store.recordings().isEmpty());

    start(true, AudioSource::systemOnly);
    qputenv("DISPLAY", display);
    EXPECT_TRUE(m_capture.isRecording());
    EXPECT_FALSE(m_capture.lastError());
    EXPECT_FALSE(m_capture.needsScreenRecordingPermission());
    stop();
}

// A Wayland session whose bus has no screen-sharing portal, not even one to
// start: the start fails with the portal's text, which is no question of
// permission, and audio alone still records.
TEST_F(CaptureManagerTest, WaylandWithoutAPortalFailsTheScreenWithoutAskingForPermission)
{
    // Each test runs in a process of its own, which has not used the session
    // bus yet: a bus of the test's own replaces it, one that starts no services.
    QFile config(m_dir.filePath("bus.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
    config.close();
    QProcess bus;
    bus.start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--print-address"});
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    const QByteArray address = bus.readLine().trimmed();
    const QByteArray sessionBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("WAYLAND_DISPLAY", "wayland-mirvel-none");

    start(false, AudioSource::systemOnly);
    EXPECT_FALSE(m_capture.isRecording());
    EXPECT_FALSE(m_capture.needsScreenRecordingPermission());
    EXPECT_TRUE(m_capture.lastError().value_or("").startsWith(
        "The desktop's screen-sharing portal is not available, so Mirvel can't record the screen."))
        << m_capture.lastError().value_or("").toStdString();
    EXPECT_TRUE(m_store.recordings().isEmpty());

    start(true, AudioSource::systemOnly);
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus);
    EXPECT_TRUE(m_capture.isRecording()) << m_capture.lastError().value_or("").toStdString();
    EXPECT_FALSE(m_capture.lastError());
    stop();
    bus.kill();
    bus.waitForFinished();
}

// Which message a failed start shows, and whether it is a question of screen
// permission, follows the failure's kind, never the words of its text: a sound
// device that says "Operation not permitted" is no refused screen.
TEST_F(CaptureManagerTest, AFailedStartIsToldByTheKindOfItsError)
{
    struct Case {
        const char* name;
        bool audioOnly;
        std::function<void()> fail;  // thrown by the device that opens
        QString expectedStart;       // how lastError begins
        bool needsPermission;
    };
    const QString notPermitted = QStringLiteral("Operation not permitted");
    const QString couldNot = QStringLiteral("Could not start recording: ");
    const Case cases[] = {
        {"sound device refused", true, [&] { throw MediaError(notPermitted); }, couldNot + notPermitted, false},
        {"display refused the connection", false,
         [] { throw MediaError(QStringLiteral("Cannot open the X display"), MediaError::Kind::screenAccess); },
         QStringLiteral("Mirvel can't record the screen because the desktop session is blocking it."), true},
        {"screen stream failed", false,
         [&] { throw ScreenCastError("Could not read the screen from PipeWire: " + notPermitted, ScreenCastError::Kind::stream); },
         couldNot + "Could not read the screen from PipeWire: " + notPermitted, false},
        {"desktop declined the screen", false,
         [] { throw ScreenCastError(QStringLiteral("The desktop declined."), ScreenCastError::Kind::refused); },
         QStringLiteral("The desktop declined."), true},
        {"no portal", false,
         [] { throw ScreenCastError(QStringLiteral("No portal, not authorized."), ScreenCastError::Kind::portalMissing); },
         QStringLiteral("No portal, not authorized."), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureDevices devices = CaptureDevices::system();
        if (c.audioOnly)
            devices.openAudio = [&c](const AudioSourceInfo&) -> std::unique_ptr<AudioGrabber> { c.fail(); return {}; };
        else
            devices.openScreen = [&c](const ScreenGrabber::Settings&) -> std::unique_ptr<ScreenGrabber> { c.fail(); return {}; };
        CaptureManager capture(m_preferences, devices);
        QCoro::waitFor(capture.start(m_store, c.audioOnly, AudioSource::systemOnly, RecordDisplayChoice::active(),
                                     std::nullopt, QStringList()));
        EXPECT_FALSE(capture.isRecording());
        EXPECT_TRUE(capture.lastError().value_or("").startsWith(c.expectedStart))
            << capture.lastError().value_or("").toStdString();
        EXPECT_EQ(capture.needsScreenRecordingPermission(), c.needsPermission);
        EXPECT_TRUE(m_store.recordings().isEmpty());
    }
}

TEST_F(CaptureManagerTest, StartThatCannotOpenTheSoundServerLeavesNoMeeting)
{
    const QDir library(m_store.libraryFolder());
    const QStringList folders = library.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    start(true, AudioSource::systemOnly);
    qunsetenv("PULSE_SERVER");

    EXPECT_FALSE(m_capture.isRecording());
    EXPECT_TRUE(m_capture.lastError()->startsWith("Could not start recording: ")) << m_capture.lastError()->toStdString();
    EXPECT_FALSE(m_capture.currentRecording());
    EXPECT_TRUE(m_store.recordings().isEmpty());
    EXPECT_EQ(library.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), folders);
}

TEST_F(CaptureManagerTest, StartOnAFullDiskIsRefusedWithOneMessageAndLeavesNoMeeting)
{
    ScratchMount disk(m_store.libraryFolder(), 64);
    if (!disk.isMounted())
        GTEST_SKIP() << "cannot mount a small file system here: " << disk.error().toStdString();
    disk.fill();
    QStringList saveFailures;
    QObject::connect(&m_store, &RecordingStore::saveFailed,
                     [&](const QUuid&, const QString&, const QString& reason) { saveFailures.append(reason); });
    TonePlayer call(m_dir, audioOnlyTone);
    start(true, AudioSource::systemOnly);
    pump(500);

    EXPECT_FALSE(m_capture.isRecording());
    EXPECT_EQ(m_capture.lastError(),
              "Could not start recording: " + DiskSpace::notEnoughSpaceText(m_store.libraryFolder()));
    EXPECT_TRUE(saveFailures.isEmpty()) << saveFailures.join('\n').toStdString();
    EXPECT_TRUE(m_store.recordings().isEmpty());
    EXPECT_EQ(QDir(m_store.libraryFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"filler"});
}

TEST_F(CaptureManagerTest, FullDiskStopsTheCaptureAndKeepsWhatWasWritten)
{
    // A few seconds of a stereo tone in AAC fit, beside the meeting's metadata.
    ScratchMount disk(m_store.libraryFolder(), 20);
    if (!disk.isMounted())
        GTEST_SKIP() << "cannot mount a small file system here: " << disk.error().toStdString();
    QStringList saveFailures;
    QObject::connect(&m_store, &RecordingStore::saveFailed,
                     [&](const QUuid&, const QString&, const QString& reason) { saveFailures.append(reason); });
    TonePlayer call(m_dir, audioOnlyTone);
    start(true, AudioSource::systemOnly);
    ASSERT_TRUE(m_capture.isRecording()) << m_capture.lastError().value_or("").toStdString();

    ASSERT_TRUE(waitUntil([&] { return !m_capture.isRecording(); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return !m_capture.isBusy(); }, 5000));
    const QRegularExpression message(
        QStringLiteral("^Recording stopped: the disk is full\\. Everything up to (\\d+):(\\d\\d) was saved\\.$"));
    const QRegularExpressionMatch match = message.match(m_capture.lastError().value_or(QString()));
    ASSERT_TRUE(match.hasMatch()) << m_capture.lastError().value_or("").toStdString();
    // The meeting's file cannot take its end time on the same full disk: that is no second message.
    EXPECT_TRUE(saveFailures.isEmpty()) << saveFailures.join('\n').toStdString();
    const Recording finished = *m_capture.currentRecording();
    EXPECT_TRUE(finished.endedAt);
    EXPECT_TRUE(m_store.recording(finished.id)->endedAt);

    const File file = inspect(m_store.mediaPath(finished));
    ASSERT_EQ(file.tracksOfType("audio").size(), 1);
    EXPECT_GT(file.duration, 1.0);
    EXPECT_NEAR(file.duration, match.captured(1).toInt() * 60 + match.captured(2).toInt(), 1.0);
    // The tone may reach the sound server a moment after the capture opened it
    // on a loaded machine: it is looked for where the file surely holds it.
    const std::vector<float> samples = decodeMono(m_store.mediaPath(finished), 0, 16000);
    const std::vector<float> latterHalf(samples.begin() + std::ptrdiff_t(samples.size() / 2), samples.end());
    EXPECT_GT(toneAmplitude(latterHalf, 16000, audioOnlyTone), 0.1);
}

// Beeps played into both sources from the click on are found in the file at the
// times they were played: the file starts at most half a second after the
// click and keeps everything up to the stop.
struct Preset {
    const char* name;
    std::optional<RecordingQuality> quality;  // nothing: audio only
    friend void PrintTo(const Preset& preset, std::ostream* out) { *out << preset.name; }
};

class CaptureTimingTest : public CaptureManagerTest, public ::testing::WithParamInterface<Preset> {};

// Onsets (seconds) of a sine at `frequency`, in 10 ms steps.
QList<double> toneOnsets(const std::vector<float>& samples, int rate, double frequency)
{
    const int window = rate / 50;
    const int hop = rate / 100;
    QList<double> onsets;
    bool sounding = false;
    for (size_t at = 0; at + size_t(window) <= samples.size(); at += size_t(hop)) {
        const std::vector<float> part(samples.begin() + qsizetype(at), samples.begin() + qsizetype(at) + window);
        const bool now = toneAmplitude(part, rate, frequency) > 0.05;
        if (now && !sounding)
            onsets.append(double(at) / rate);
        sounding = now;
    }
    return onsets;
}

using Clock = BeepPlayer::Clock;

// Seconds from `from` to each of `times`.
QList<double> secondsAfter(Clock::time_point from, const std::vector<Clock::time_point>& times)
{
    QList<double> seconds;
    for (const Clock::time_point time : times)
        seconds.append(std::chrono::duration<double>(time - from).count());
    return seconds;
}

std::string listed(const QList<double>& seconds)
{
    QStringList texts;
    for (const double value : seconds)
        texts.append(QString::number(value, 'f', 3));
    return texts.join(", ").toStdString();
}

TEST_P(CaptureTimingTest, BeepsInBothSourcesAreFoundWhereTheyWerePlayed)
{
    const std::optional<RecordingQuality> quality = GetParam().quality;
    if (quality)
        m_preferences.setRecordingQuality(*quality);
    constexpr double callBeep = 1300;
    constexpr double voiceBeep = 2300;
    BeepPlayer call(callBeep);
    BeepPlayer voice(voiceBeep, qEnvironmentVariable("MIRVEL_TEST_MICROPHONE_SINK"));

    // An idle null sink renders in two-second blocks, so its first sound would
    // come late whatever the capture does; a quiet stream with a short latency
    // keeps both sinks running in short blocks, as a sound card runs.
    const QString microphoneSink = "--device=" + qEnvironmentVariable("MIRVEL_TEST_MICROPHONE_SINK");
    const QString quiet = m_dir.filePath("quiet.wav");
    run("sox", {"-n", "-r", "48000", "-c", "1", quiet, "trim", "0", "10"});
    QProcess quietCall;
    QProcess quietVoice;
    quietCall.start("paplay", {"--latency-msec=20", quiet});
    quietVoice.start("paplay", {"--latency-msec=20", microphoneSink, quiet});
    pump(2500);

    // Just after the click, two seconds on, and just before the stop.
    const std::array offsets{600ms, 2600ms, 3300ms};
    const Clock::time_point click = Clock::now();
    for (const std::chrono::milliseconds offset : offsets) {
        call.beepAt(click + offset);
        voice.beepAt(click + offset);
    }
    start(!quality, AudioSource::both);
    ASSERT_TRUE(m_capture.isRecording()) << m_capture.lastError().value_or("").toStdString();
    // The stop comes 150 ms after the last beep has ended, however late a busy
    // machine let the players place it.
    const auto lastBeepOver = [&] {
        for (const BeepPlayer* player : {&call, &voice}) {
            const std::vector<Clock::time_point> onsets = player->onsets();
            if (onsets.size() < offsets.size() || Clock::now() < onsets.back() + 2 * BeepPlayer::beepLength)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitUntil(lastBeepOver, 10000)) << "the players did not play every beep";
    stop();
    for (QProcess* player : {&quietCall, &quietVoice}) {
        player->kill();
        player->waitForFinished();
    }

    const QString path = m_store.mediaPath(*m_capture.currentRecording());
    const File file = inspect(path);
    const QList<Track> audio = file.tracksOfType("audio");
    ASSERT_EQ(audio.size(), 2);
    EXPECT_EQ(audioTrackTitles(path), (QStringList{"System audio", "Microphone"}));
    for (const Track& track : audio) {
        const bool isSystem = track.channels == 2;  // the test microphone is mono
        SCOPED_TRACE(isSystem ? "system" : "microphone");
        const QList<double> found = toneOnsets(decodeMono(path, track.index, 16000), 16000, isSystem ? callBeep : voiceBeep);
        const QList<double> played = secondsAfter(click, (isSystem ? call : voice).onsets());
        ASSERT_EQ(found.size(), played.size()) << "found at " << listed(found) << " s of the file, played "
                                               << listed(played) << " s after the click";
        // Where the first beep lies tells when the file starts: within half a
        // second of the click, and not before it, which would put all sound late.
        const double fileStart = played[0] - found[0];
        EXPECT_LE(fileStart, 0.5);
        EXPECT_GE(fileStart, -0.1);
        // Nothing lost or added between the beeps.
        for (int i = 1; i < found.size(); ++i)
            EXPECT_NEAR(found[i] - found[0], played[i] - played[0], 0.1)
                << "found at " << listed(found) << " s of the file, played " << listed(played) << " s after the click";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPresetAndAudioOnly, CaptureTimingTest,
                         ::testing::Values(Preset{"low", RecordingQuality::low},
                                           Preset{"standard", RecordingQuality::standard},
                                           Preset{"high", RecordingQuality::high}, Preset{"audioOnly", std::nullopt}),
                         [](const auto& instance) { return std::string(instance.param.name); });
}
