/*
 * Plays generated recordings through PlayerView and checks what is actually heard on the default
 * audio output. makeRecording builds a six-second file with two sine tones on separate AAC tracks,
 * plus HEVC video when asked. OutputListener records the output's monitor with parec for as long
 * as it lives. Each test opens the file, starts the listener, toggles play, stops the listener and
 * measures each tone's amplitude in what it heard. A second test checks that setting the same path
 * keeps the position, another path starts over, and a non-media file leaves the duration at zero.
 */
#include "ViewTestSupport.h"

#include "platform/media/MediaPlayer.h"
#include "support/MediaInspection.h"
#include "views/detail/PlayerView.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {
// Frequencies no other test plays on the shared output.
constexpr double systemTone = 523;
constexpr double microphoneTone = 1319;
// Used both for parec's rate argument and for the tone analysis, so the two always agree.
constexpr int listenRate = 16000;

// What the default output plays, read from its monitor while this lives.
class OutputListener {
public:
    OutputListener()
    {
        // Raw mono 32-bit little-endian floats at listenRate, which lets stop() copy the bytes
        // straight into floats.
        m_recorder.start(QStringLiteral("parec"), {QStringLiteral("--device=mirvel_output.monitor"),
                                                   QStringLiteral("--format=float32le"),
                                                   QStringLiteral("--rate=%1").arg(listenRate),
                                                   QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                                                   QStringLiteral("--latency-msec=50")});
        m_recorder.waitForStarted();
        // The predicate is never true: a fixed 300 ms pause so recording is running before
        // anything plays.
        ViewTest::waitUntil([] { return false; }, 300);
    }
    std::vector<float> stop()
    {
        // Asked, not killed, so it hands over what it still buffers.
        m_recorder.terminate();
        m_recorder.waitForFinished();
        const QByteArray bytes = m_recorder.readAllStandardOutput();
        // Integer division drops a trailing partial sample, e.g. 64002 bytes give 16000 floats.
        std::vector<float> samples(static_cast<size_t>(bytes.size()) / sizeof(float));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
        return samples;
    }

private:
    QProcess m_recorder;
};

// A recording as the capture writes it: one AAC track per source, the video
// (when there is one) in HEVC.
QString makeRecording(const QTemporaryDir& dir, const QString& name, bool withVideo)
{
    const QString path = dir.filePath(name);
    // Inputs 0 and 1 are the two tones, six seconds each; the optional test pattern becomes input
    // 2.
    QStringList arguments{"-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:duration=6").arg(systemTone),
                          "-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:duration=6").arg(microphoneTone)};
    if (withVideo)
        arguments << "-f" << "lavfi" << "-i" << "testsrc=size=320x240:rate=15:duration=6";
    // Each tone is mapped as its own audio track rather than mixed, so hearing both proves the
    // player mixes them.
    arguments << "-map" << "0:a" << "-map" << "1:a";
    if (withVideo)
        arguments << "-map" << "2:v" << "-c:v" << "libx265" << "-preset" << "ultrafast" << "-x265-params" << "log-level=error";
    arguments << "-c:a" << "aac" << "-b:a" << "64k";
    MediaInspection::makeMedia(path, arguments);
    return path;
}

TEST(PlayerViewTest, PlaysEveryAudioTrackMixedWithTheVideo)
{
    QTemporaryDir dir;
    // The same two tones with and without video, to check audio handling does not depend on a
    // video track.
    const struct {
        const char* name;
        bool withVideo;
    } cases[] = {{"recording.mp4", true}, {"recording.m4a", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = makeRecording(dir, QString::fromLatin1(c.name), c.withVideo);
        PlayerView view(path);
        view.resize(640, 420);
        view.show();
        MediaPlayer& player = view.player();
        // A duration above 5 s means the six-second file was opened.
        ASSERT_TRUE(ViewTest::waitUntil([&] { return player.duration() > 5; }, 8000));
        EXPECT_TRUE(player.isPaused()) << "playback waits for the user";
        EXPECT_EQ(player.hasVideo(), c.withVideo);

        // Created after loading and before play, so the capture covers the playback itself.
        OutputListener listener;
        view.togglePlay();
        ViewTest::waitUntil([] { return false; }, 3000);
        const std::vector<float> heard = listener.stop();
        view.togglePlay();
        // More than one second of audio, i.e. over 16000 samples at listenRate.
        ASSERT_GT(heard.size(), size_t(listenRate));
        EXPECT_GT(MediaInspection::toneAmplitude(heard, listenRate, systemTone), 0.1);
        EXPECT_GT(MediaInspection::toneAmplitude(heard, listenRate, microphoneTone), 0.1);
        EXPECT_GT(player.position(), 1.0);
        if (c.withVideo) {
            const QImage frame = player.renderFrame(QSize(320, 240));
            ASSERT_FALSE(frame.isNull());
            // The centre of a rendered frame is not black, so the video is being decoded.
            EXPECT_NE(frame.pixelColor(160, 120), QColor(Qt::black));
            ViewTest::screenshot(view, "player-video");
        }
    }
}

TEST(PlayerViewTest, TheSameFileKeepsItsPlaceAndAnotherStartsOver)
{
    QTemporaryDir dir;
    const QString first = makeRecording(dir, "first.m4a", false);
    const QString second = makeRecording(dir, "second.m4a", false);
    PlayerView view(first);
    view.show();
    MediaPlayer& player = view.player();
    ASSERT_TRUE(ViewTest::waitUntil([&] { return player.duration() > 5; }, 8000));
    player.seek(3);
    ASSERT_TRUE(ViewTest::waitUntil([&] { return player.position() > 2.9; }, 5000));
    // Setting the current path again must not reload; after a 300 ms pause the position is still
    // past 2.9 s.
    view.setPath(first);
    ViewTest::waitUntil([] { return false; }, 300);
    EXPECT_GT(player.position(), 2.9);
    view.setPath(second);
    // A different file loads and starts near zero.
    ASSERT_TRUE(ViewTest::waitUntil([&] { return player.duration() > 5 && player.position() < 0.5; }, 8000));
    EXPECT_EQ(player.path(), second);

    // A file that is not media stays silent at the start.
    const QString broken = dir.filePath("broken.mp4");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a movie");
    file.close();
    view.setPath(broken);
    ViewTest::waitUntil([] { return false; }, 500);
    // An unreadable file yields a zero duration rather than keeping the previous file's.
    EXPECT_EQ(player.duration(), 0);
}
}
