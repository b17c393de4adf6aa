/*
 * Captures the screen a ScreenCast portal session grants. The session yields a PipeWire connection
 * and node, Stream reads that node on a PipeWire thread loop and converts each new buffer through
 * a FrameFitter into the newest output frame, and Beat's thread hands a copy of that frame to the
 * caller's callback once per frame period. The two threads share only the newest frame pointer,
 * guarded by m_latestLock. The constructor connects and waits up to five seconds for a first
 * frame; start launches the beat, and stop or stopAfter end it.
 */
#include "platform/media/ScreenCastGrabber.h"

#include "platform/media/FfmpegSupport.h"
#include "platform/media/FrameFitter.h"
#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/time.h>
}

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

namespace {
// Maps the packed 32-bit formats offered in connect to FFmpeg formats of the same byte order, x
// marking a padding byte; any other format gives nothing, and takeFormat then leaves no fitter, so
// frames are dropped.
std::optional<AVPixelFormat> pixelFormat(uint32_t format)
{
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx: return AV_PIX_FMT_BGR0;
    case SPA_VIDEO_FORMAT_RGBx: return AV_PIX_FMT_RGB0;
    case SPA_VIDEO_FORMAT_xRGB: return AV_PIX_FMT_0RGB;
    case SPA_VIDEO_FORMAT_xBGR: return AV_PIX_FMT_0BGR;
    case SPA_VIDEO_FORMAT_BGRA: return AV_PIX_FMT_BGRA;
    case SPA_VIDEO_FORMAT_RGBA: return AV_PIX_FMT_RGBA;
    case SPA_VIDEO_FORMAT_ARGB: return AV_PIX_FMT_ARGB;
    case SPA_VIDEO_FORMAT_ABGR: return AV_PIX_FMT_ABGR;
    default: return std::nullopt;
    }
}

// How long the stream may take to bring its first frame before the capture
// goes on without waiting; frames that come later are recorded from then on.
constexpr int firstFrameWaitSeconds = 5;

// Beats a held-up beat thread makes up for at once; beyond that it skips ahead.
constexpr int maxCatchUp = 5;

// Every format offered is one of 32-bit pixels.
constexpr int bytesPerPixel = 4;

// Never returns; callers release the loop lock before calling it.
[[noreturn]] void failStream(const QString& reason)
{
    //: Screen recording fails: the screen's PipeWire stream could not be read; %1 is PipeWire's reason
    throw ScreenCastError(QCoreApplication::translate("ScreenCastGrabber", "Could not read the screen from PipeWire: %1")
                              .arg(reason),
                          ScreenCastError::Kind::stream);
}
}

// The PipeWire side: the stream of the granted node, read on PipeWire's own
// thread, each frame converted at once into the newest output frame.
struct ScreenCastGrabber::Stream {
    // The output size stays fixed for the stream's life; each format negotiated later is fitted
    // into it.
    Stream(int outputWidth, int outputHeight) : m_outputWidth(outputWidth), m_outputHeight(outputHeight) {}
    ~Stream();
    // Reads `node` through the PipeWire connection `fd` (taken over) and waits
    // a moment for its first frame; throws ScreenCastError.
    void connect(int fd, quint32 node);

    // The newest frame, shared: nobody writes into it any more.
    std::shared_ptr<AVFrame> latest()
    {
        // The caller's reference keeps the frame alive even after takeFrame replaces it with a
        // newer one.
        const std::lock_guard lock(m_latestLock);
        return m_latest;
    }

private:
    static void onStateChanged(void* self, pw_stream_state, pw_stream_state state, const char* error);
    static void onParamChanged(void* self, uint32_t id, const spa_pod* param);
    static void onProcess(void* self);
    void takeFormat(const spa_pod* param);
    void takeFrame(const spa_buffer& buffer);

    const int m_outputWidth;
    const int m_outputHeight;
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
    spa_hook m_listener{};
    // Kept as members because PipeWire holds on to the hook and events for as long as the listener
    // is added.
    pw_stream_events m_events{};
    // PipeWire's thread only.
    std::unique_ptr<FrameFitter> m_fitter;
    // Guarded by the thread loop's lock.
    pw_stream_state m_state = PW_STREAM_STATE_UNCONNECTED;
    QString m_error;
    bool m_sawFrame = false;

    std::mutex m_latestLock;
    std::shared_ptr<AVFrame> m_latest;
};

void ScreenCastGrabber::Stream::connect(int fd, quint32 node)
{
    static std::once_flag initialized;
    // PipeWire is initialized once per process, however many grabbers are made.
    std::call_once(initialized, [] { pw_init(nullptr, nullptr); });
    m_loop = pw_thread_loop_new("mirvel-screen", nullptr);
    // The context runs on the thread loop's own loop, so the stream's callbacks run on that
    // thread.
    m_context = m_loop ? pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0) : nullptr;
    // A throw from here on still frees what was made: m_stream is already built when the grabber's
    // constructor fails, so Stream's destructor runs.
    if (!m_context || pw_thread_loop_start(m_loop) < 0) {
        close(fd);
        failStream(QStringLiteral("no PipeWire loop"));
    }
    // The lock keeps the loop thread from running callbacks on a half-built stream; each exit
    // below unlocks before throwing.
    pw_thread_loop_lock(m_loop);
    m_core = pw_context_connect_fd(m_context, fd, nullptr, 0);
    if (!m_core) {
        pw_thread_loop_unlock(m_loop);
        failStream(QStringLiteral("cannot connect to the portal's PipeWire remote"));
    }
    m_stream = pw_stream_new(m_core, "Mirvel screen",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                               PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    m_events.version = PW_VERSION_STREAM_EVENTS;
    m_events.state_changed = &Stream::onStateChanged;
    m_events.param_changed = &Stream::onParamChanged;
    m_events.process = &Stream::onProcess;
    pw_stream_add_listener(m_stream, &m_listener, &m_events, this);

    uint8_t space[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(space, sizeof(space));
    // Offers eight formats (BGRx first as the preferred one, so nine values), any size from 1x1 to
    // 16384x16384 preferring 1920x1080, and any rate up to 240 fps preferring 30.
    spa_rectangle defaultSize{1920, 1080};
    spa_rectangle smallest{1, 1};
    spa_rectangle largest{16384, 16384};
    spa_fraction defaultRate{30, 1};
    spa_fraction slowest{0, 1};
    spa_fraction fastest{240, 1};
    const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx,
                               SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_ABGR),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &smallest, &largest),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &slowest, &fastest)));
    // AUTOCONNECT links to the granted node at once; MAP_BUFFERS has PipeWire map memory buffers,
    // so takeFrame can read data.data directly.
    const int connected = pw_stream_connect(
        m_stream, PW_DIRECTION_INPUT, node,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), &format, 1);
    if (connected < 0) {
        pw_thread_loop_unlock(m_loop);
        failStream(QString::fromUtf8(spa_strerror(connected)));
    }

    timespec deadline{};
    // The timed wait releases the lock while waiting and returns nonzero once the deadline passes;
    // a slow first frame only ends the wait, and the capture goes on, while an error state throws.
    pw_thread_loop_get_time(m_loop, &deadline, firstFrameWaitSeconds * SPA_NSEC_PER_SEC);
    while (!m_sawFrame && m_state != PW_STREAM_STATE_ERROR && pw_thread_loop_timed_wait_full(m_loop, &deadline) == 0) {
    }
    const bool failed = m_state == PW_STREAM_STATE_ERROR;
    // State and error are read while still locked, since onStateChanged writes them on the loop
    // thread; the throw comes after unlocking.
    const QString error = m_error;
    pw_thread_loop_unlock(m_loop);
    if (failed)
        failStream(error);
}

ScreenCastGrabber::Stream::~Stream()
{
    // The loop thread stops first so no callback runs while the stream, core and context are
    // freed, newest first; the null checks cover a connect that failed partway.
    if (m_loop)
        pw_thread_loop_stop(m_loop);
    if (m_stream)
        pw_stream_destroy(m_stream);
    if (m_core)
        pw_core_disconnect(m_core);
    if (m_context)
        pw_context_destroy(m_context);
    if (m_loop)
        pw_thread_loop_destroy(m_loop);
}

void ScreenCastGrabber::Stream::onStateChanged(void* self, pw_stream_state, pw_stream_state state, const char* error)
{
    auto* stream = static_cast<Stream*>(self);
    // Runs on the loop thread with its lock held; the signal wakes connect's wait, so an error
    // state ends it before the deadline.
    stream->m_state = state;
    if (error)
        stream->m_error = QString::fromUtf8(error);
    pw_thread_loop_signal(stream->m_loop, false);
}

void ScreenCastGrabber::Stream::onParamChanged(void* self, uint32_t id, const spa_pod* param)
{
    if (id == SPA_PARAM_Format && param)
        static_cast<Stream*>(self)->takeFormat(param);
}

void ScreenCastGrabber::Stream::takeFormat(const spa_pod* param)
{
    spa_video_info_raw info{};
    uint32_t mediaType = 0;
    uint32_t mediaSubtype = 0;
    // The old fitter goes first, so a rejected format leaves none and frames are dropped until a
    // usable format arrives.
    m_fitter.reset();
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video
        || mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &info) < 0)
        return;
    const std::optional<AVPixelFormat> format = pixelFormat(info.format);
    if (!format || info.size.width == 0 || info.size.height == 0)
        return;
    try {
        // FrameFitter converts from the source's size and pixel format to the output size; if it
        // throws, no fitter is set and frames are dropped.
        m_fitter = std::make_unique<FrameFitter>(int(info.size.width), int(info.size.height), *format, m_outputWidth,
                                                 m_outputHeight);
    } catch (const MediaError&) {
        return;
    }
    // Memory the grabber can read; no GPU buffers.
    uint8_t space[256];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(space, sizeof(space));
    const spa_pod* buffers = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    // Only memfd and plain memory buffers are accepted, so data.data addresses mapped memory.
    pw_stream_update_params(m_stream, &buffers, 1);
}

void ScreenCastGrabber::Stream::onProcess(void* self)
{
    auto* stream = static_cast<Stream*>(self);
    // Only the newest frame matters; older ones queued meanwhile go back at once.
    pw_buffer* newest = nullptr;
    // Keeps only the last buffer dequeued; each older one goes back unread, e.g. of three queued,
    // two return unread and only the third is converted.
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(stream->m_stream)) {
        if (newest)
            pw_stream_queue_buffer(stream->m_stream, newest);
        newest = buffer;
    }
    if (!newest)
        return;
    stream->takeFrame(*newest->buffer);
    pw_stream_queue_buffer(stream->m_stream, newest);
}

void ScreenCastGrabber::Stream::takeFrame(const spa_buffer& buffer)
{
    if (!m_fitter || buffer.n_datas < 1)
        return;
    const spa_data& data = buffer.datas[0];
    // An empty chunk carries only a cursor move or damage information.
    if (!data.data || !data.chunk || data.chunk->size == 0 || (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
        return;
    // A stride of 0 means packed rows, e.g. 1920 pixels give 7680 bytes.
    const int stride = data.chunk->stride > 0 ? data.chunk->stride : m_fitter->sourceWidth() * bytesPerPixel;
    // A chunk shorter than stride times height is dropped rather than read past its end, e.g. 7680
    // by 1080 needs 8294400 bytes; the product is taken in 64 bits.
    if (qint64(stride) * m_fitter->sourceHeight() > qint64(data.chunk->size))
        return;
    const uint8_t* planes[4] = {static_cast<const uint8_t*>(data.data) + data.chunk->offset, nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    // Only the fitted frame is kept; the beat thread stamps times of its own.
    VideoSample sample = m_fitter->fit(planes, strides, 0);
    {
        const std::lock_guard lock(m_latestLock);
        // A beat still holding the previous frame keeps it alive through its own reference.
        m_latest = std::move(sample.frame);
    }
    // Only the first frame signals, waking connect's wait.
    if (!m_sawFrame) {
        m_sawFrame = true;
        pw_thread_loop_signal(m_loop, false);
    }
}

// The steady rate: hands on the newest frame once per frame slot.
struct ScreenCastGrabber::Beat {
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    // Atomic because stopAfter writes it without the lock while the beat thread reads it.
    std::atomic<qint64> stopAfterUs = 0;  // 0: no drain asked for
};

ScreenCastGrabber::ScreenCastGrabber(const Settings& settings)
    : m_session(std::make_unique<ScreenCastSession>(settings.request)),
      m_stream(std::make_unique<Stream>(settings.outputWidth, settings.outputHeight)),
      m_beat(std::make_unique<Beat>()),
      m_beatPeriod(1000000 / std::max(1, settings.framesPerSecond))
{
    // A ScreenCastError from connect fails the constructor; the members built so far are
    // destroyed.
    m_stream->connect(m_session->openPipeWireRemote(), m_session->node());
}

ScreenCastGrabber::~ScreenCastGrabber()
{
    // The beat thread is joined here, before the members go, so it never reads a destroyed stream.
    stop();
}

const QString& ScreenCastGrabber::restoreToken() const
{
    return m_session->restoreToken();
}

QSize ScreenCastGrabber::screenSize() const
{
    return m_session->size();
}

void ScreenCastGrabber::start(std::function<void(VideoSample)> onFrame)
{
    // The thread uses this object, so it must end before the grabber does; stop and the destructor
    // join it. start is called at most once, while no beat thread runs.
    m_beat->thread = std::thread([this, onFrame = std::move(onFrame)] {
        Beat& beat = *m_beat;
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            {
                std::unique_lock lock(beat.lock);
                // Returns true only once stop has set stopping, which ends the thread; at the
                // deadline it goes on to a beat.
                if (beat.wake.wait_until(lock, next, [&] { return beat.stopping; }))
                    return;
            }
            // Each beat is stamped with its own slot's time, however late it
            // runs, so a busy machine delays frames rather than losing their slots.
            const auto lateness = std::chrono::steady_clock::now() - next;
            // The wall clock minus the beat's lateness gives the time the slot was due, e.g. a
            // beat running 4 ms late is stamped 4 ms before now.
            const qint64 slotUs = av_gettime() - std::chrono::duration_cast<std::chrono::microseconds>(lateness).count();
            const qint64 stopAfter = beat.stopAfterUs.load();
            // Draining ends at the first slot at or past the asked time; a stop time of 0 never
            // ends it here.
            if (stopAfter != 0 && slotUs >= stopAfter)
                return;
            // Before a first frame arrives no sample is sent; av_frame_clone gives the callback
            // its own frame that shares the newest frame's pixels.
            if (const std::shared_ptr<AVFrame> newest = m_stream->latest())
                onFrame(VideoSample{std::shared_ptr<AVFrame>(av_frame_clone(newest.get()), ffmpeg::FrameDeleter()),
                                    slotUs});
            // Advancing from the planned time rather than from now keeps beats from drifting; a
            // beat up to five periods behind is made up by waits that return at once.
            next += m_beatPeriod;
            // Held up for long (a suspended machine): go on from now, not with a burst.
            const auto now = std::chrono::steady_clock::now();
            // E.g. at 30 fps a two-second stall exceeds five periods, so the beats go on from now
            // instead of sending about sixty at once.
            if (now - next > maxCatchUp * m_beatPeriod)
                next = now;
        }
    });
}

void ScreenCastGrabber::stopAfter(qint64 timeUs, std::chrono::milliseconds)
{
    // Beats are stamped with their slot's time: the thread ends at the first one past `timeUs`.
    m_beat->stopAfterUs = timeUs;
    // The join waits until the beat thread passes timeUs; without start the thread is not joinable
    // and nothing waits.
    if (m_beat->thread.joinable())
        m_beat->thread.join();
    stop();
}

void ScreenCastGrabber::stop()
{
    {
        // Setting the flag under the lock keeps the thread from checking it and then missing the
        // notify before it waits.
        const std::lock_guard lock(m_beat->lock);
        m_beat->stopping = true;
    }
    m_beat->wake.notify_all();
    // Called again, stop finds the thread already joined and only sets the flag.
    if (m_beat->thread.joinable())
        m_beat->thread.join();
}
