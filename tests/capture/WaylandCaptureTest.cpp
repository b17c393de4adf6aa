// Screen capture in a Wayland session, through the desktop's ScreenCast portal
// and PipeWire. Runs inside tests/support/wayland-session.sh, which starts the
// session with a restore token for its one monitor in MIRVEL_TEST_SCREENCAST_TOKEN;
// the test process shows its own window there with Qt's Wayland platform.
#include "TonePlayer.h"

#include "capture/CaptureManager.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "support/MediaInspection.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace MediaInspection;
using namespace std::chrono_literals;
using TestSupport::pump;

namespace {
constexpr double callTone = 440;
constexpr double voiceTone = 1000;
const QList<QColor> cycle{Qt::red, Qt::green, Qt::blue};

// A full-screen window that turns red, green, blue, red… every `periodMs`.
class ColourWindow {
public:
    explicit ColourWindow(int periodMs)
    {
        m_window.setAutoFillBackground(true);
        paint();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { paint(); });
        m_timer.start(periodMs);
        m_window.showFullScreen();
        QElapsedTimer waited;
        waited.start();
        while (!(m_window.windowHandle() && m_window.windowHandle()->isExposed()) && waited.elapsed() < 5000)
            pump(20);
        pump(300);
    }

private:
    void paint()
    {
        QPalette palette = m_window.palette();
        palette.setColor(QPalette::Window, cycle[m_next++ % cycle.size()]);
        m_window.setPalette(palette);
    }

    QWidget m_window;
    QTimer m_timer;
    int m_next = 0;
};

// The colour at the centre of every frame of the file's video, as the nearest
// of red, green and blue; '?' for any other colour.
QString centreColours(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", path, "-map", "0:v", "-fps_mode", "passthrough",
                            "-vf", "crop=8:8:iw/2-4:ih/2-4,scale=1:1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ffmpeg.waitForFinished(60000);
    const QByteArray pixels = ffmpeg.readAllStandardOutput();
    QString colours;
    for (qsizetype at = 0; at + 2 < pixels.size(); at += 3) {
        const QColor seen(quint8(pixels[at]), quint8(pixels[at + 1]), quint8(pixels[at + 2]));
        QChar name = QLatin1Char('?');
        for (int i = 0; i < cycle.size(); ++i) {
            const QColor& c = cycle[i];
            if (std::abs(seen.red() - c.red()) < 60 && std::abs(seen.green() - c.green()) < 60
                && std::abs(seen.blue() - c.blue()) < 60)
                name = QLatin1Char("rgb"[i]);
        }
        colours.append(name);
    }
    return colours;
}

// Runs of one colour, each named once: "rrrggb" gives "rgb".
QString runs(const QString& colours)
{
    QString out;
    for (const QChar c : colours) {
        if (out.isEmpty() || out.back() != c)
            out.append(c);
    }
    return out;
}

class WaylandCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("MIRVEL_TEST_SCREENCAST_TOKEN"))
            << "run inside tests/support/wayland-session.sh";
        ASSERT_EQ(QGuiApplication::platformName(), "wayland");
        ModelPreferences::shared().setRecordingQuality(RecordingQuality::standard);
        ModelPreferences::shared().setScreenCastGrant(qEnvironmentVariable("MIRVEL_TEST_SCREENCAST_TOKEN"), {});
        // A restored grant answers at once; a chooser that shows fails the start soon.
        m_capture.setScreenChoiceTimeout(4s);
    }

    void start(bool audioOnly)
    {
        QCoro::waitFor(m_capture.start(m_store, audioOnly, AudioSource::both, std::nullopt, std::nullopt, std::nullopt));
    }
    void stop() { QCoro::waitFor(m_capture.stop(m_store)); }

    QTemporaryDir m_dir;
    RecordingStore m_store;
    CaptureManager m_capture;
};

TEST_F(WaylandCaptureTest, RecordsTheGrantedScreenAtThePresetRateWithBothSources)
{
    ColourWindow window(700);
    TonePlayer call(m_dir, callTone);
    TonePlayer voice(m_dir, voiceTone, qEnvironmentVariable("MIRVEL_TEST_MICROPHONE_SINK"));
    start(false);
    ASSERT_TRUE(m_capture.isRecording()) << m_capture.lastError().value_or("").toStdString();
    pump(4500);
    stop();
    ASSERT_FALSE(m_capture.lastError()) << m_capture.lastError()->toStdString();

    const QString path = m_capture.currentRecording()->mediaPath();
    const File file = inspect(path);
    const QList<Track> video = file.tracksOfType("video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video.first().codec, "hevc");
    EXPECT_EQ(video.first().width, 1280);
    EXPECT_EQ(video.first().height, 720);
    // The compositor sends a frame per change only (one every 0.7 s here):
    // the file still has one frame per slot at the preset's 10 per second.
    EXPECT_GE(video.first().packets, int(file.duration * 10 * 0.9)) << "duration " << file.duration;
    EXPECT_LE(video.first().packets, int(file.duration * 10) + 2);

    const QString colours = centreColours(path);
    const QString order = runs(colours);
    SCOPED_TRACE(colours.toStdString());
    EXPECT_FALSE(colours.contains(QLatin1Char('?')));
    ASSERT_GE(order.size(), 4);
    for (qsizetype i = 1; i < order.size(); ++i)
        EXPECT_EQ(QString("rgb").indexOf(order[i]), (QString("rgb").indexOf(order[i - 1]) + 1) % 3) << order.toStdString();

    const QList<Track> audio = file.tracksOfType("audio");
    ASSERT_EQ(audio.size(), 2);
    for (const Track& track : audio) {
        const bool isSystem = track.channels == 2;  // the test microphone is mono
        SCOPED_TRACE(isSystem ? "system" : "microphone");
        const auto samples = decodeMono(path, track.index, 16000);
        EXPECT_GT(toneAmplitude(samples, 16000, isSystem ? callTone : voiceTone), 0.1);
        EXPECT_LT(toneAmplitude(samples, 16000, isSystem ? voiceTone : callTone), 0.01);
    }

    // The grant is kept for the next recording, with the screen it names.
    EXPECT_FALSE(ModelPreferences::shared().screenCastRestoreToken().isEmpty());
    EXPECT_EQ(ModelPreferences::shared().screenCastScreenSize(), QSize(1280, 720));
}

TEST_F(WaylandCaptureTest, TheKeptGrantStartsTheNextRecordingWithoutAsking)
{
    for (int recording = 0; recording < 2; ++recording) {
        SCOPED_TRACE(recording);
        const QString token = ModelPreferences::shared().screenCastRestoreToken();
        QElapsedTimer sinceClick;
        sinceClick.start();
        start(false);
        ASSERT_TRUE(m_capture.isRecording()) << m_capture.lastError().value_or("").toStdString();
        EXPECT_LT(sinceClick.elapsed(), 4000);
        pump(800);
        stop();
        EXPECT_EQ(inspect(m_capture.currentRecording()->mediaPath()).tracksOfType("video").size(), 1);
        EXPECT_EQ(ModelPreferences::shared().screenCastRestoreToken(), token);
    }
}

TEST_F(WaylandCaptureTest, AStaleGrantAsksAgainAndAnUnansweredChooserFailsTheStartCleanly)
{
    const QDir library(Recording::recordingsDirectory());
    const QStringList folders = library.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ModelPreferences::shared().setScreenCastGrant(QUuid::createUuid().toString(QUuid::WithoutBraces), {});
    QElapsedTimer sinceClick;
    sinceClick.start();
    start(false);

    EXPECT_LT(sinceClick.elapsed(), 8000);
    EXPECT_FALSE(m_capture.isRecording());
    EXPECT_TRUE(m_capture.needsScreenRecordingPermission());
    EXPECT_TRUE(m_capture.lastError().value_or("").startsWith(
        "The desktop did not answer the request to share the screen within 4 seconds."))
        << m_capture.lastError().value_or("").toStdString();
    EXPECT_FALSE(m_capture.currentRecording());
    EXPECT_TRUE(m_store.recordings().isEmpty());
    EXPECT_EQ(library.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), folders);

    // Audio alone never asks the portal.
    start(true);
    EXPECT_TRUE(m_capture.isRecording()) << m_capture.lastError().value_or("").toStdString();
    EXPECT_FALSE(m_capture.lastError());
    pump(500);
    stop();

    // The chooser left unanswered is gone: a valid grant records again.
    ModelPreferences::shared().setScreenCastGrant(qEnvironmentVariable("MIRVEL_TEST_SCREENCAST_TOKEN"), {});
    start(false);
    ASSERT_TRUE(m_capture.isRecording()) << m_capture.lastError().value_or("").toStdString();
    pump(500);
    stop();
    EXPECT_EQ(inspect(m_capture.currentRecording()->mediaPath()).tracksOfType("video").size(), 1);
}
}
