/*
 * Tests AudioExtractor::extract, which turns a recording into one mono audio track. Each test
 * generates its source with ffmpeg's lavfi test sources in a temporary folder, runs the extraction
 * through outcomeOf, then probes the result with the MediaInspection helpers for track layout,
 * timing and the strength of each tone. The failure tests check the error kind returned and what
 * is left at the destination.
 */
#include "support/TaskOutcome.h"

#include "capture/AudioExtractor.h"
#include "platform/media/MediaError.h"
#include "support/MediaInspection.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

using AudioExtractor::ExtractError;
using namespace MediaInspection;

namespace {
// Three-second sources: the sines give known tones whose strength in the output can be measured,
// and the test pattern gives a small video stream.
const QStringList sine440 = {"-f", "lavfi", "-i", "sine=frequency=440:duration=3"};
const QStringList sine1000 = {"-f", "lavfi", "-i", "sine=frequency=1000:duration=3"};
const QStringList smallVideo = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=3"};
constexpr double sineAmplitude = 0.125;  // ffmpeg's sine source

class AudioExtractorTest : public ::testing::Test {
protected:
    // Every file a test makes lies in its own temporary folder, removed with the fixture.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

TEST_F(AudioExtractorTest, VideoWithOneTrackGivesSixteenKilohertzMonoAacFromTimeZero)
{
    const QString source = path("talk.mp4");
    makeMedia(source, smallVideo + sine440 + QStringList{"-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
    const QString output = path("audio.m4a");

    ASSERT_FALSE(outcomeOf(AudioExtractor::extract(source, output)).error);

    const File file = inspect(output);
    ASSERT_EQ(file.tracks.size(), 1);
    const Track& track = file.tracks.first();
    EXPECT_EQ(track.codec, "aac");
    EXPECT_EQ(track.channels, 1);
    EXPECT_EQ(track.sampleRate, 16000);
    EXPECT_NEAR(track.bitRate, 24000, 6000);
    EXPECT_NEAR(track.firstTime, 0, 0.1);
    EXPECT_NEAR(file.duration, 3.0, 0.15);
    // Decodes track 0 to mono at 16000 Hz so the 440 Hz tone can be measured against the source's
    // amplitude.
    const auto samples = decodeMono(output, 0, 16000);
    EXPECT_NEAR(toneAmplitude(samples, 16000, 440), sineAmplitude, 0.03);
}

TEST_F(AudioExtractorTest, SeveralTracksAreMixedAtFullVolumeEach)
{
    const QString source = path("two.mp4");
    // Two separate sine inputs mapped as two audio tracks of one file, which the extraction must
    // merge into its one track.
    makeMedia(source, sine440 + sine1000 + QStringList{"-map", "0", "-map", "1", "-c:a", "aac"});
    const QString output = path("audio.m4a");

    ASSERT_FALSE(outcomeOf(AudioExtractor::extract(source, output)).error);

    ASSERT_EQ(inspect(output).tracks.size(), 1);
    const auto samples = decodeMono(output, 0, 16000);
    // Averaging would halve each voice.
    EXPECT_NEAR(toneAmplitude(samples, 16000, 440), sineAmplitude, 0.03);
    EXPECT_NEAR(toneAmplitude(samples, 16000, 1000), sineAmplitude, 0.03);
}

TEST_F(AudioExtractorTest, ReplacesAnEarlierFile)
{
    const QString source = path("voice.wav");
    makeMedia(source, sine440);
    const QString output = path("audio.m4a");
    // Text rather than media, so finding an AAC track afterwards shows the old file was replaced.
    TestSupport::writeFile(output, "stale");

    ASSERT_FALSE(outcomeOf(AudioExtractor::extract(source, output)).error);
    EXPECT_EQ(inspect(output).tracks.first().codec, "aac");
}

TEST_F(AudioExtractorTest, VideoWithoutSoundFailsAndLeavesTheDestinationAlone)
{
    const QString source = path("silent.mp4");
    makeMedia(source, smallVideo + QStringList{"-c:v", "mpeg4"});
    const QString output = path("audio.m4a");
    TestSupport::writeFile(output, "keep");

    const auto error = outcomeOf(AudioExtractor::extract(source, output)).errorAs<ExtractError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ExtractError::Kind::noAudioTrack);
    EXPECT_EQ(error->message(), "The recording has no audio track.");
    EXPECT_EQ(TestSupport::readFile(output), "keep");
}

TEST_F(AudioExtractorTest, SourceCutShortFailsWithoutLeavingAPartialFile)
{
    const QString whole = path("whole.m4a");
    // With +faststart the index sits at the front, so the first half of the file still opens as
    // media while its audio runs short, and exportFailed is expected rather than a reading error.
    makeMedia(whole, {"-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-c:a", "aac", "-movflags", "+faststart"});
    const QByteArray bytes = TestSupport::readFile(whole);
    const QString source = path("cut.m4a");
    TestSupport::writeFile(source, bytes.left(bytes.size() / 2));
    const QString output = path("audio.m4a");

    const auto error = outcomeOf(AudioExtractor::extract(source, output)).errorAs<ExtractError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ExtractError::Kind::exportFailed);
    EXPECT_TRUE(error->message().startsWith("Audio export failed: ")) << error->message().toStdString();
    EXPECT_FALSE(QFile::exists(output));
}

// A program that quits while it extracts stops the work: the stop returns only
// once the partial file is gone.
TEST_F(AudioExtractorTest, StoppingRemovesThePartialFileBeforeTheStopReturns)
{
    const QString source = path("long.wav");
    // Fifteen minutes of 16 kHz 16-bit PCM, about 28.8 MB, so the extraction is still running when
    // the stop is requested.
    makeMedia(source, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=900", "-c:a", "pcm_s16le"});
    const QString output = path("audio.m4a");
    std::stop_source stopping;

    QCoro::Task<> extracting = AudioExtractor::extract(source, output, stopping.get_token());
    QElapsedTimer clock;
    clock.start();
    // Polls every 5 ms, for at most 20 s, until the output holds data, so the stop lands
    // mid-extraction.
    while (QFileInfo(output).size() == 0 && clock.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(QFileInfo(output).size(), 0) << "the extraction never began its file";
    stopping.request_stop();

    // Checked before the task's outcome is awaited, so the partial file must already be gone when
    // request_stop returns; the check after the await holds that no later step writes it again.
    EXPECT_FALSE(QFile::exists(output));
    const auto error = outcomeOf(std::move(extracting)).errorAs<ExtractError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ExtractError::Kind::stopped);
    EXPECT_FALSE(QFile::exists(output));
}

TEST_F(AudioExtractorTest, SourceThatIsNoMediaThrowsTheReadingError)
{
    const QString source = path("notes.m4a");
    TestSupport::writeFile(source, "just some text, no media at all");

    const auto thrown = outcomeOf(AudioExtractor::extract(source, path("audio.m4a")));
    EXPECT_TRUE(thrown.errorAs<MediaError>());
    // A source that cannot be read surfaces the media layer's error unchanged, not wrapped as an
    // ExtractError.
    EXPECT_FALSE(thrown.errorAs<ExtractError>());
}
}

