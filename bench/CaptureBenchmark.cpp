// Encoder speed per quality preset, frames lost during a 30-second screen
// capture (frame slots of the recorded span that hold no frame), and how the
// file lines up with the clicks: from Start to the file's first sample, and
// from its last sample to Stop, on every preset and audio only. Run inside scripts/test-services.sh (an X server and a PulseAudio
// server), restricted to two cores:
//   scripts/test-services.sh taskset -c 0,1 build/test/bench/capture_benchmark
// From the Start click to the file's first screen frame, grabbed from X11 and
// through the ScreenCast portal of a Wayland session: both need the Wayland
// session of tests/support/wayland-session.sh (it keeps the X display):
//   scripts/test-services.sh tests/support/wayland-session.sh taskset -c 0,1
//     build/test/bench/capture_benchmark --benchmark_filter=clickToFirstFrame
// (one command line).
#include "BenchSupport.h"

#include "capture/CaptureManager.h"
#include "capture/QualityPreset.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "platform/media/MediaFileWriter.h"
#include "support/PrivateSettingsStore.h"
#include "support/TestFolders.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace {
RecordingQuality qualityOf(const benchmark::State& state)
{
    return static_cast<RecordingQuality>(state.range(0));
}

// A frame of soft gradients with a block of noise that moves each frame: like a
// screen with a video call in one corner.
VideoSample screenLikeFrame(int width, int height, int index)
{
    VideoSample sample = VideoSample::black(width, height, 0);
    AVFrame& f = *sample.frame;
    std::mt19937 noise(static_cast<unsigned>(index));
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const bool moving = x / 160 == index % (f.width / 160) && y < f.height / 3;
            f.data[0][y * f.linesize[0] + x] =
                static_cast<uint8_t>(moving ? noise() % 220 + 16 : 40 + (x + y + index) % 180);
        }
    }
    return sample;
}

void encoderSpeed(benchmark::State& state)
{
    const QualityPreset preset = qualityPreset(qualityOf(state));
    std::vector<VideoSample> frames;
    for (int i = 0; i < preset.framesPerSecond * 2; ++i)
        frames.push_back(screenLikeFrame(preset.width, preset.height, i));
    const int framesPerRun = preset.framesPerSecond * 10;
    QTemporaryDir dir;
    for (auto _ : state) {
        MediaFileWriter writer(dir.filePath("speed.mp4"), MediaFileWriter::FileType::mpeg4);
        const int video = *writer.addVideoInput({preset.width, preset.height, preset.framesPerSecond,
                                                 preset.averageBitRate, preset.quality,
                                                 preset.maxKeyFrameInterval()});
        writer.startWriting();
        writer.startSession(0);
        for (int i = 0; i < framesPerRun; ++i) {
            VideoSample frame = frames[size_t(i) % frames.size()];
            frame.timeUs = qint64(i) * 1000000 / preset.framesPerSecond;
            writer.appendVideo(video, frame);
        }
        writer.finishWriting();
    }
    // Seconds of video encoded per second of wall time.
    state.counters["realtime_x"] =
        benchmark::Counter(double(state.iterations()) * framesPerRun / preset.framesPerSecond,
                           benchmark::Counter::kIsRate);
}

void pump(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Records one take of `milliseconds` from Start to Stop; false, with the
// benchmark marked skipped, when the capture does not start.
bool recordTake(benchmark::State& state, CaptureManager& capture, RecordingStore& store, bool audioOnly,
                AudioSource source, int milliseconds)
{
    auto starting = capture.start(store, audioOnly, source, RecordDisplayChoice::active(), QStringLiteral("benchmark"),
                                  std::nullopt);
    QCoro::waitFor(starting);
    if (!capture.isRecording()) {
        state.SkipWithError(capture.lastError().value_or("capture did not start").toUtf8().constData());
        return false;
    }
    pump(milliseconds);
    QCoro::waitFor(capture.stop(store));
    return true;
}

// Keeps the X screen changing: coloured rectangles redrawn 15 times a second.
class ScreenActivity {
public:
    ScreenActivity()
        : m_thread([this] {
              Display* display = XOpenDisplay(nullptr);
              if (!display)
                  return;
              const Window root = DefaultRootWindow(display);
              GC gc = XCreateGC(display, root, 0, nullptr);
              std::mt19937 random(7);
              while (!m_stop) {
                  for (int i = 0; i < 40; ++i) {
                      XSetForeground(display, gc, random() & 0xffffff);
                      XFillRectangle(display, root, gc, int(random() % 1800), int(random() % 1000), 120, 80);
                  }
                  XFlush(display);
                  std::this_thread::sleep_for(std::chrono::milliseconds(66));
              }
              XFreeGC(display, gc);
              XCloseDisplay(display);
          })
    {
    }
    ~ScreenActivity()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

struct VideoTrack {
    int frames = 0;
    double seconds = 0;
};

VideoTrack videoTrack(const QString& path)
{
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return {};
    avformat_find_stream_info(context, nullptr);
    VideoTrack track;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            track = {int(stream->nb_frames), double(stream->duration) * av_q2d(stream->time_base)};
    }
    avformat_close_input(&context);
    return track;
}

void capturedFrames(benchmark::State& state)
{
    const QualityPreset preset = qualityPreset(qualityOf(state));
    PrivateSettingsStore settings;
    ModelPreferences preferences(settings);
    preferences.setRecordingQuality(qualityOf(state));
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", tone, "synth", "40", "sine", "440", "vol", "0.3"});
    QProcess player;
    player.start("paplay", {tone});
    player.waitForStarted();
    ScreenActivity activity;
    RecordingStore store{TestSupport::folders()};
    CaptureManager capture(preferences, CaptureDevices::system());
    constexpr int seconds = 30;
    double expected = 0;
    double written = 0;
    for (auto _ : state) {
        if (!recordTake(state, capture, store, false, AudioSource::systemOnly, seconds * 1000))
            break;
        // Every frame slot of the recorded span should hold a frame.
        const VideoTrack track = videoTrack(store.mediaPath(*capture.currentRecording()));
        expected += std::round(track.seconds * preset.framesPerSecond);
        written += track.frames;
    }
    player.kill();
    player.waitForFinished();
    state.counters["expected_frames"] = expected;
    state.counters["written_frames"] = written;
    state.counters["dropped_frames"] = std::max(0.0, expected - written);
}

// Index 3 is audio only.
void clickToFile(benchmark::State& state)
{
    const bool audioOnly = state.range(0) == 3;
    PrivateSettingsStore settings;
    ModelPreferences preferences(settings);
    if (!audioOnly)
        preferences.setRecordingQuality(qualityOf(state));
    QTemporaryDir dir;
    const QString quiet = dir.filePath("quiet.wav");
    QProcess::execute("sox", {"-n", "-r", "48000", "-c", "1", quiet, "trim", "0", "60"});
    // Sound playing with a short latency, as on a desktop during a call.
    QProcess call;
    call.start("paplay", {"--latency-msec=20", quiet});
    QProcess voice;
    voice.start("paplay", {"--latency-msec=20", "--device=" + qEnvironmentVariable("MIRVEL_TEST_MICROPHONE_SINK"), quiet});
    pump(2000);
    RecordingStore store{TestSupport::folders()};
    CaptureManager capture(preferences, CaptureDevices::system());
    double startDelay = 0;
    double endLoss = 0;
    for (auto _ : state) {
        if (!recordTake(state, capture, store, audioOnly, AudioSource::both, 5000))
            break;
        if (const auto timing = capture.lastTiming()) {
            startDelay += double(timing->startDelayMs);
            endLoss += double(timing->endLossMs);
        }
    }
    for (QProcess* player : {&call, &voice}) {
        player->kill();
        player->waitForFinished();
    }
    state.counters["click_to_first_sample_ms"] = benchmark::Counter(startDelay, benchmark::Counter::kAvgIterations);
    state.counters["end_loss_ms"] = benchmark::Counter(endLoss, benchmark::Counter::kAvgIterations);
}
// Seconds from the file's time zero to its first video frame.
double firstVideoFrameSeconds(const QString& path)
{
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return NAN;
    avformat_find_stream_info(context, nullptr);
    double seconds = NAN;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && stream->start_time != AV_NOPTS_VALUE)
            seconds = double(stream->start_time) * av_q2d(stream->time_base);
    }
    avformat_close_input(&context);
    return seconds;
}

// The session as the capture sees it: a Wayland one (the ScreenCast portal)
// or, with the Wayland variables hidden meanwhile, X11.
class SessionRoute {
public:
    explicit SessionRoute(bool portal)
    {
        if (portal)
            return;
        for (const char* name : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) {
            m_hidden.append({name, qgetenv(name)});
            qunsetenv(name);
        }
    }
    ~SessionRoute()
    {
        for (const auto& [name, value] : m_hidden)
            qputenv(name, value);
    }

private:
    QList<std::pair<const char*, QByteArray>> m_hidden;
};

// Index 0 is X11, 1 the ScreenCast portal.
void clickToFirstFrame(benchmark::State& state)
{
    const bool portal = state.range(0) == 1;
    state.SetLabel(portal ? "portal" : "x11");
    const QByteArray token = qgetenv("MIRVEL_TEST_SCREENCAST_TOKEN");
    if (token.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs the Wayland session of tests/support/wayland-session.sh with an X display");
        return;
    }
    PrivateSettingsStore settings;
    ModelPreferences preferences(settings);
    preferences.setRecordingQuality(RecordingQuality::standard);
    preferences.setScreenCastGrant(QString::fromUtf8(token), {});
    const SessionRoute route(portal);
    RecordingStore store{TestSupport::folders()};
    CaptureManager capture(preferences, CaptureDevices::system());
    double firstFrame = 0;
    for (auto _ : state) {
        if (!recordTake(state, capture, store, false, AudioSource::systemOnly, 1500))
            break;
        const double videoStart = firstVideoFrameSeconds(store.mediaPath(*capture.currentRecording()));
        if (capture.lastTiming() && std::isfinite(videoStart))
            firstFrame += double(capture.lastTiming()->startDelayMs) + videoStart * 1000;
    }
    state.counters["click_to_first_frame_ms"] = benchmark::Counter(firstFrame, benchmark::Counter::kAvgIterations);
}
}

BENCHMARK(encoderSpeed)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(capturedFrames)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(clickToFile)->DenseRange(0, 3)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(clickToFirstFrame)->DenseRange(0, 1)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The takes are meetings of a library of the benchmark's own.
    const bench::PrivateHome home;
    return bench::runBenchmarks<QApplication>(argc, argv);
}
