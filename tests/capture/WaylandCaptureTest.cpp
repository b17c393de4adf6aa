// Screen capture in a Wayland session, through the desktop's ScreenCast portal
// and PipeWire. Runs inside tests/support/wayland-session.sh, which starts the
// session with a restore token for its one monitor in MIRVEL_TEST_SCREENCAST_TOKEN;
// the test process shows its own window there with Qt's Wayland platform.
#include "TonePlayer.h"

#include "capture/CaptureManager.h"
#include "capture/ScreenChoice.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "support/MediaInspection.h"
#include "support/PrivateSettingsStore.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"
#include "views/onboarding/PermissionsStep.h"

#include <QDateTime>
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

#include <algorithm>

using namespace MediaInspection;
using namespace std::chrono_literals;
using TestSupport::pump;

namespace {
constexpr double callTone = 440;
constexpr double voiceTone = 1000;
const QList<QColor> cycle{Qt::red, Qt::green, Qt::blue};

// A full-screen window that turns red, green, blue, red… every `periodMs`,
// noting when (wall clock) each colour was asked for.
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

    // 'r', 'g' or 'b': the colour asked for last at `wallMs`.
    QChar colourAt(qint64 wallMs) const
    {
        QChar colour = QLatin1Char('?');
        for (const auto& [since, name] : m_changes) {
            if (since <= wallMs)
                colour = name;
        }
        return colour;
    }

private:
    void paint()
    {
        const int index = m_next++ % cycle.size();
        QPalette palette = m_window.palette();
        palette.setColor(QPalette::Window, cycle[index]);
        m_window.setPalette(palette);
        m_changes.append({QDateTime::currentMSecsSinceEpoch(), QLatin1Char("rgb"[index])});
    }

    QWidget m_window;
    QTimer m_timer;
    int m_next = 0;
    QList<std::pair<qint64, QChar>> m_changes;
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

// The presentation times (seconds) of the file's video frames, in order.
QList<double> videoFrameTimes(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "packet=pts_time", "-of",
                              "csv=p=0", path});
    ffprobe.waitForFinished(60000);
    QList<double> times;
    for (const QByteArray& line : ffprobe.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            times.append(line.trimmed().toDouble());
    }
    std::sort(times.begin(), times.end());
    return times;
}

class WaylandCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("MIRVEL_TEST_SCREENCAST_TOKEN"))
            << "run inside tests/support/wayland-session.sh";
        ASSERT_EQ(QGuiApplication::platformName(), "wayland");
        m_preferences.setRecordingQuality(RecordingQuality::low);
        m_preferences.setScreenCastGrant(qEnvironmentVariable("MIRVEL_TEST_SCREENCAST_TOKEN"), {});
        // A restored grant answers at once; a chooser that shows fails the start soon.
        m_capture.setScreenChoiceTimeout(4s);
    }

    void start(bool audioOnly)
    {
        QCoro::waitFor(m_capture.start(m_store, audioOnly, AudioSource::both, std::nullopt, std::nullopt, std::nullopt));
    }
    void stop() { QCoro::waitFor(m_capture.stop(m_store)); }

    QTemporaryDir m_dir;
    RecordingStore m_store{TestSupport::folders()};
    PrivateSettingsStore m_settings;
    ModelPreferences m_preferences{m_settings};
    CaptureManager m_capture{m_preferences, CaptureDevices::system()};
};

TEST_F(WaylandCaptureTest, RecordsTheGrantedScreenAtThePresetRateWithBothSources)
{
    ColourWindow window(700);
    TonePlayer call(m_dir, callTone);
    TonePlayer voice(m_dir, voiceTone, qEnvironmentVariable("MIRVEL_TEST_MICROPHONE_SINK"));
    const qint64 clickMs = QDateTime::currentMSecsSinceEpoch();
    start(false);
    ASSERT_TRUE(m_capture.isRecording()) << m_capture.lastError().value_or("").toStdString();
    pump(4500);
    stop();
    ASSERT_FALSE(m_capture.lastError()) << m_capture.lastError()->toStdString();
    ASSERT_TRUE(m_capture.lastTiming());
    const qint64 fileStartMs = clickMs + m_capture.lastTiming()->startDelayMs;

    const QString path = m_store.mediaPath(*m_capture.currentRecording());
    const File file = inspect(path);
    const QList<Track> video = file.tracksOfType("video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video.first().codec, "hevc");
    EXPECT_EQ(video.first().width, 854);
    EXPECT_EQ(video.first().height, 480);
    // The compositor sends a frame per change only (one every 0.7 s here): the
    // video still has a frame in most slots at the preset's 8 per second, from
    // its first frame to its last; a busy machine's encoder may drop some. The
    // sound may start before the screen was granted: the video is black until then.
    QList<double> times = videoFrameTimes(path);
    QString colours = centreColours(path);
    ASSERT_EQ(colours.size(), times.size());
    if (!colours.isEmpty() && colours.front() == QLatin1Char('?')) {
        times.removeFirst();
        colours.remove(0, 1);
    }
    ASSERT_GE(times.size(), 2);
    const double span = times.last() - times.first();
    EXPECT_GE(span, 3.0);
    EXPECT_GE(times.size(), int(span * 8 * 0.7)) << "span " << span;
    EXPECT_LE(times.size(), int(span * 8) + 2) << "span " << span;
    QList<double> steps;
    for (qsizetype i = 1; i < times.size(); ++i)
        steps.append(times[i] - times[i - 1]);
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    EXPECT_NEAR(steps[steps.size() / 2], 0.125, 0.01);

    // Each frame shows the colour the window had at the frame's time, as the
    // file's clock and the wall clock line up; the compositor shows a change
    // up to a few hundred milliseconds late.
    QString expected;
    int matching = 0;
    for (qsizetype i = 0; i < times.size(); ++i) {
        const qint64 wallMs = fileStartMs + qint64(times[i] * 1000);
        expected.append(window.colourAt(wallMs));
        if (colours[i] == window.colourAt(wallMs) || colours[i] == window.colourAt(wallMs - 300))
            ++matching;
    }
    SCOPED_TRACE("seen " + colours.toStdString() + " expected " + expected.toStdString());
    EXPECT_GE(matching, times.size() * 9 / 10);
    EXPECT_TRUE(colours.contains('r') && colours.contains('g') && colours.contains('b'));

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
    EXPECT_FALSE(m_preferences.screenCastRestoreToken().isEmpty());
    EXPECT_EQ(m_preferences.screenCastScreenSize(), QSize(1280, 720));
}

TEST_F(WaylandCaptureTest, TheKeptGrantStartsTheNextRecordingWithoutAsking)
{
    for (int recording = 0; recording < 2; ++recording) {
        SCOPED_TRACE(recording);
        const QString token = m_preferences.screenCastRestoreToken();
        QElapsedTimer sinceClick;
        sinceClick.start();
        start(false);
        ASSERT_TRUE(m_capture.isRecording()) << m_capture.lastError().value_or("").toStdString();
        EXPECT_LT(sinceClick.elapsed(), 4000);
        pump(800);
        stop();
        EXPECT_EQ(inspect(m_store.mediaPath(*m_capture.currentRecording())).tracksOfType("video").size(), 1);
        EXPECT_EQ(m_preferences.screenCastRestoreToken(), token);
    }
}

TEST_F(WaylandCaptureTest, AStaleGrantAsksAgainAndAnUnansweredChooserFailsTheStartCleanly)
{
    const QDir library(m_store.libraryFolder());
    const QStringList folders = library.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    m_preferences.setScreenCastGrant(QUuid::createUuid().toString(QUuid::WithoutBraces), {});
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
    m_preferences.setScreenCastGrant(qEnvironmentVariable("MIRVEL_TEST_SCREENCAST_TOKEN"), {});
    start(false);
    ASSERT_TRUE(m_capture.isRecording()) << m_capture.lastError().value_or("").toStdString();
    pump(500);
    stop();
    EXPECT_EQ(inspect(m_store.mediaPath(*m_capture.currentRecording())).tracksOfType("video").size(), 1);
}

// Choosing again in Settings starts no recording: what the user reads says so.
TEST_F(WaylandCaptureTest, AChooserLeftUnansweredInSettingsKeepsTheScreenChosenBefore)
{
    const QString token = m_preferences.screenCastRestoreToken();
    // The failure is caught inside a task: waitFor never returns from a task that throws.
    const auto choose = [this]() -> QCoro::Task<std::optional<QString>> {
        try {
            co_await ScreenChoice::chooseAgain(m_preferences, 2s);
        } catch (const ScreenCastError& error) {
            co_return error.message();
        }
        co_return std::nullopt;
    };
    const std::optional<QString> failure = QCoro::waitFor(choose());
    EXPECT_EQ(failure, "The desktop did not answer the request to share the screen within 2 seconds, so the screen "
                       "for recordings stays as it was.");
    EXPECT_EQ(m_preferences.screenCastRestoreToken(), token);
}

// The onboarding counts the screen as granted once the desktop's portal has
// answered with a screen that is kept for the recordings.
TEST_F(WaylandCaptureTest, TheOnboardingCountsTheScreenOnceThePortalGrantedOne)
{
    const std::function<bool()> screenGranted = PermissionsStep::Checks::system(m_preferences, nullptr).screen;
    m_preferences.setScreenCastGrant({}, {});
    EXPECT_FALSE(screenGranted());
    m_preferences.setScreenCastGrant(qEnvironmentVariable("MIRVEL_TEST_SCREENCAST_TOKEN"), {});
    EXPECT_TRUE(screenGranted());
}
}
