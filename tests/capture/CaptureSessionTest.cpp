#include "capture/CaptureSession.h"
#include "support/MediaInspection.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

using namespace MediaInspection;

namespace {
constexpr qint64 second = 1000000;

// 10 ms of a sine at 48 kHz, in phase with the buffer's place in time.
AudioSample tone(double frequency, int channels, qint64 timeUs)
{
    constexpr int rate = 48000;
    constexpr int frames = rate / 100;
    AudioSample sample{QByteArray(frames * channels * 2, Qt::Uninitialized), rate, channels, timeUs};
    auto* pcm = reinterpret_cast<qint16*>(sample.pcm.data());
    const qint64 first = timeUs * rate / second;
    for (int i = 0; i < frames; ++i) {
        const auto value = qint16(8000 * std::sin(2 * std::numbers::pi * frequency * double(first + i) / rate));
        for (int c = 0; c < channels; ++c)
            pcm[i * channels + c] = value;
    }
    return sample;
}

// Frames arrive at the device's pace; a burst beyond the writer queue's depth
// would be dropped on purpose.
void deliverFrame(CaptureSession& session, qint64 timeUs)
{
    session.deliverVideo(VideoSample::black(320, 240, timeUs));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class CaptureSessionTest : public ::testing::Test {
protected:
    std::shared_ptr<CaptureSession> makeSession(CaptureSession::Plan plan)
    {
        m_path = m_dir.filePath(plan.audioOnly ? "recording.m4a" : "recording.mp4");
        const QString path = m_path;
        return std::make_shared<CaptureSession>(
            [path, plan] {
                auto writer = std::make_unique<MediaFileWriter>(
                    path, plan.audioOnly ? MediaFileWriter::FileType::m4a : MediaFileWriter::FileType::mpeg4,
                    MediaFileWriter::Layout::fragmented);
                std::optional<int> video;
                if (!plan.audioOnly)
                    video = writer->addVideoInput({320, 240, 10, 400000, 0.5f, 100});
                return CaptureSession::Writer{std::move(writer), video};
            },
            plan);
    }

    static FinalizeResult finish(CaptureSession& session)
    {
        QFuture<FinalizeResult> done = session.finalize();
        done.waitForFinished();
        return done.result();
    }

    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(CaptureSessionTest, FileStartsAtTheOldestOfTheLast30FramesThatWaited)
{
    auto session = makeSession({false, true, false});
    for (int i = 0; i < 45; ++i)  // 4.5 s of frames before any sound
        deliverFrame(*session, i * second / 10);
    for (int i = 0; i < 100; ++i) {
        session->deliverAudio(tone(440, 2, 45 * second / 10 + i * second / 100), AudioKind::system);
        if (i % 10 == 0)
            deliverFrame(*session, (45 + i / 10) * second / 10);
    }

    const FinalizeResult result = finish(*session);

    ASSERT_EQ(result.kind, FinalizeResult::Kind::done);
    EXPECT_EQ(result.status, MediaFileWriter::Status::completed);
    const File file = inspect(m_path);
    ASSERT_EQ(file.tracksOfType("video").size(), 1);
    // Frames 16 to 45, then 10 more. A busy writer thread may drop frames from its
    // queue: a later one leaves a gap, an early one would have been trimmed anyway.
    const qint64 packets = file.tracksOfType("video").first().packets;
    EXPECT_LE(packets, 40);
    EXPECT_GE(packets + session->droppedVideoFrames(), 40);
    // Time zero is the 16th frame (1.5 s), the sound begins 3 s later. A frame dropped
    // from the queue never waited, so each drop lets one older frame into the 30 and
    // moves time zero 0.1 s earlier.
    EXPECT_GE(file.duration, 3.8);
    EXPECT_LE(file.duration, 4.2 + 0.1 * double(session->droppedVideoFrames()));
    const Track audio = file.tracksOfType("audio").value(0);
    const auto samples = decodeMono(m_path, audio.index, 16000);
    const auto quiet = std::vector<float>(samples.begin(), samples.begin() + 16000 * 2);
    EXPECT_LT(toneAmplitude(quiet, 16000, 440), 0.01);
}

// The screen may come long after the sound (a chooser the user takes a while
// to answer): until its first frame the video is black, and each frame shows
// from the time it was captured, never stretched back to time zero.
TEST_F(CaptureSessionTest, VideoThatStartsLateShowsEachFrameFromItsOwnTime)
{
    auto session = makeSession({false, true, false});
    for (int i = 0; i < 300; ++i) {
        const qint64 time = i * second / 100;
        session->deliverAudio(tone(440, 2, time), AudioKind::system);
        if (i >= 200 && i % 10 == 0) {
            VideoSample white = VideoSample::black(320, 240, time);
            std::memset(white.frame->data[0], 235, size_t(white.frame->linesize[0]) * 240);
            session->deliverVideo(white);
            // Frames at the screen's pace, none dropped from a full queue.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_EQ(finish(*session).status, MediaFileWriter::Status::completed);

    const File file = inspect(m_path);
    EXPECT_NEAR(file.duration, 3.0, 0.15);
    ASSERT_EQ(file.tracksOfType("video").size(), 1);
    EXPECT_NEAR(file.tracksOfType("video").first().firstTime, 0.0, 0.05);
    // What a viewer sees every tenth of a second: dark, then white from 2 s on.
    const QByteArray seen = run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", m_path, "-map", "0:v",
                                           "-vf", "fps=10,scale=1:1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    QString shades;
    for (const char luma : seen)
        shades.append(quint8(luma) < 60 ? QLatin1Char('.') : quint8(luma) > 180 ? QLatin1Char('W') : QLatin1Char('?'));
    // A busy writer may drop the last frames, never the first.
    EXPECT_TRUE(shades.startsWith(QString(20, QLatin1Char('.')) + QLatin1Char('W'))) << shades.toStdString();
    EXPECT_FALSE(shades.mid(20).contains(QLatin1Char('.'))) << shades.toStdString();
}

TEST_F(CaptureSessionTest, EachSourceGetsItsOwnNamedTrackAtItsOwnBitRateSystemAudioFirst)
{
    auto session = makeSession({false, true, true});
    // The microphone sounds first, yet its track comes second.
    for (int i = 0; i < 200; ++i) {
        const qint64 time = i * second / 100;
        if (i % 10 == 0)
            deliverFrame(*session, time);
        session->deliverAudio(tone(1000, 1, time), AudioKind::microphone);
        if (i >= 3)
            session->deliverAudio(tone(440, 2, time), AudioKind::system);
    }
    ASSERT_EQ(finish(*session).status, MediaFileWriter::Status::completed);

    const File file = inspect(m_path);
    EXPECT_EQ(file.tracksOfType("video").first().codec, "hevc");
    EXPECT_EQ(file.tracksOfType("video").first().width, 320);
    const QList<Track> audio = file.tracksOfType("audio");
    ASSERT_EQ(audio.size(), 2);
    EXPECT_EQ(audio[0].channels, 2);
    EXPECT_EQ(audio[1].channels, 1);
    EXPECT_EQ(audioTrackTitles(m_path), (QStringList{"System audio", "Microphone"}));
    for (const Track& track : audio) {
        SCOPED_TRACE(track.channels);
        const bool isSystem = track.index == audio[0].index;
        EXPECT_NEAR(track.bitRate, isSystem ? 128000 : 80000, 20000);
        const auto samples = decodeMono(m_path, track.index, 16000);
        const double own = toneAmplitude(samples, 16000, isSystem ? 440 : 1000);
        const double other = toneAmplitude(samples, 16000, isSystem ? 1000 : 440);
        EXPECT_GT(own, 0.1);
        EXPECT_LT(other, own / 50);
    }
}

TEST_F(CaptureSessionTest, SilentMicrophoneHoldsTheWriterBackFor200BuffersOnly)
{
    auto session = makeSession({true, true, true});
    deliverFrame(*session, 0);  // audio only takes no frames
    for (int i = 0; i < 250; ++i)
        session->deliverAudio(tone(440, 2, i * second / 100), AudioKind::system);
    for (int i = 250; i < 260; ++i)  // too late to get a track
        session->deliverAudio(tone(1000, 1, i * second / 100), AudioKind::microphone);

    ASSERT_EQ(finish(*session).status, MediaFileWriter::Status::completed);

    const File file = inspect(m_path);
    EXPECT_TRUE(file.tracksOfType("video").isEmpty());
    ASSERT_EQ(file.tracksOfType("audio").size(), 1);
    EXPECT_EQ(file.tracksOfType("audio").first().channels, 2);
    EXPECT_NEAR(file.duration, 2.5, 0.1);
}

TEST_F(CaptureSessionTest, StopBeforeAnySoundLeavesNoFile)
{
    auto session = makeSession({false, true, false});
    for (int i = 0; i < 5; ++i)
        deliverFrame(*session, i * second / 10);

    EXPECT_EQ(finish(*session).kind, FinalizeResult::Kind::notStarted);
    EXPECT_FALSE(QFile::exists(m_path));
    // Whatever still arrives finds no writer.
    session->deliverAudio(tone(440, 2, second), AudioKind::system);
    EXPECT_EQ(finish(*session).kind, FinalizeResult::Kind::noWriter);
}

TEST_F(CaptureSessionTest, SessionDroppedWithoutAStopLeavesAPlayableFile)
{
    auto session = makeSession({true, true, false});
    for (int i = 0; i < 150; ++i)
        session->deliverAudio(tone(440, 2, i * second / 100), AudioKind::system);
    session.reset();  // as when the program ends mid-recording

    const File file = inspect(m_path);
    ASSERT_EQ(file.tracksOfType("audio").size(), 1);
    EXPECT_NEAR(file.duration, 1.5, 0.1);
    EXPECT_GT(toneAmplitude(decodeMono(m_path, 0, 16000), 16000, 440), 0.1);
}
}
