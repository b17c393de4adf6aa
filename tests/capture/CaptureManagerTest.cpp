#include "AwaitSupport.h"

#include "capture/AudioExtractor.h"
#include "capture/CaptureManager.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "support/MediaInspection.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace MediaInspection;

namespace {
constexpr double callTone = 440;   // what the system plays
constexpr double voiceTone = 1000;  // what the microphone hears
// Tests run side by side on the one test sink: a second test playing the same
// frequency could cancel the first one's tone, so each test has its own.
constexpr double audioOnlyTone = 660;

using TestSupport::pump;

// Plays a sine on a PulseAudio sink (the default one when `sink` is empty) while it lives.
class TonePlayer {
public:
    TonePlayer(const QTemporaryDir& dir, double frequency, const QString& sink = {})
    {
        const QString wav = dir.filePath(QStringLiteral("tone%1.wav").arg(frequency));
        run("sox", {"-n", "-r", "48000", "-c", "1", wav, "synth", "30", "sine", QString::number(frequency), "vol", "0.5"});
        QStringList arguments{wav};
        if (!sink.isEmpty())
            arguments.prepend("--device=" + sink);
        m_player.start("paplay", arguments);
        m_player.waitForStarted();
        pump(400);  // until the stream plays
    }
    ~TonePlayer()
    {
        m_player.kill();
        m_player.waitForFinished();
    }

private:
    QProcess m_player;
};

class CaptureManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ModelPreferences::shared().setRecordingQuality(RecordingQuality::low); }

    void start(bool audioOnly, AudioSource source, std::optional<QString> title = std::nullopt)
    {
        auto starting = m_capture.start(m_store, audioOnly, source, RecordDisplayChoice::active(), std::move(title),
                                        QStringList());
        QCoro::waitFor(starting);
    }
    void stop() { QCoro::waitFor(m_capture.stop(m_store)); }

    QTemporaryDir m_dir;
    RecordingStore m_store;
    CaptureManager m_capture;
};

TEST_F(CaptureManagerTest, ScreenCaptureKeepsEachSourceOnItsOwnTrack)
{
    TonePlayer call(m_dir, callTone);
    TonePlayer voice(m_dir, voiceTone, qEnvironmentVariable("MIRVEL_TEST_MICROPHONE_SINK"));

    start(false, AudioSource::both, "  Weekly sync \n");
    ASSERT_TRUE(m_capture.isRecording()) << m_capture.lastError().value_or("").toStdString();
    const Recording started = *m_capture.currentRecording();
    EXPECT_EQ(started.title, "Weekly sync");
    EXPECT_FALSE(started.participants);
    EXPECT_EQ(started.mediaFilename, "recording.mp4");
    EXPECT_TRUE(m_capture.isCapturing(started.id));
    pump(3000);
    stop();

    EXPECT_FALSE(m_capture.isRecording());
    EXPECT_FALSE(m_capture.isCapturing(started.id));
    EXPECT_FALSE(m_capture.lastError()) << m_capture.lastError()->toStdString();
    EXPECT_TRUE(m_capture.currentRecording()->endedAt);
    const File file = inspect(started.mediaPath());
    const QList<Track> video = file.tracksOfType("video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video.first().codec, "hevc");
    EXPECT_EQ(video.first().width, 854);
    EXPECT_EQ(video.first().height, 480);
    EXPECT_NEAR(file.duration, 3.0, 0.6);
    const QList<Track> audio = file.tracksOfType("audio");
    ASSERT_EQ(audio.size(), 2);
    for (const Track& track : audio) {
        SCOPED_TRACE(track.channels);
        EXPECT_EQ(track.codec, "aac");
        const bool isSystem = track.channels == 2;  // the test microphone is mono
        const auto samples = decodeMono(started.mediaPath(), track.index, 16000);
        const double own = toneAmplitude(samples, 16000, isSystem ? callTone : voiceTone);
        const double other = toneAmplitude(samples, 16000, isSystem ? voiceTone : callTone);
        EXPECT_GT(own, 0.1);
        EXPECT_LT(other, own / 50);
    }

    // The transcription's audio holds both voices, from time zero.
    const QString extracted = m_dir.filePath("audio.m4a");
    ASSERT_FALSE(errorOf(AudioExtractor::extract(started.mediaPath(), extracted)));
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
    const File file = inspect(finished.mediaPath());
    EXPECT_TRUE(file.tracksOfType("video").isEmpty());
    ASSERT_EQ(file.tracksOfType("audio").size(), 1);
    EXPECT_GT(toneAmplitude(decodeMono(finished.mediaPath(), 0, 16000), 16000, audioOnlyTone), 0.1);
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
}
