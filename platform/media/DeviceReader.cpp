/*
 * Opens a capture device by its FFmpeg input name and, once start() is called, reads its packets
 * on a worker thread and passes them to the callback. Both the read loop and FFmpeg's interrupt
 * callback check interrupted(), so stop() and a drain deadline also end a read that blocks. The
 * destructor calls stop(), so the thread never outlives the reader.
 */
#include "platform/media/DeviceReader.h"

#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/time.h>
}

DeviceReader::DeviceReader(const char* formatName, const QString& url, AVDictionary** options, bool probeStream)
{
    ffmpeg::initialize();
    AVFormatContext* context = avformat_alloc_context();
    // FFmpeg calls this during blocking reads with `this` as opaque; a nonzero return aborts the
    // read.
    context->interrupt_callback.callback = [](void* reader) -> int {
        return static_cast<DeviceReader*>(reader)->interrupted() ? 1 : 0;
    };
    context->interrupt_callback.opaque = this;
    const AVInputFormat* format = av_find_input_format(formatName);
    if (!format) {
        avformat_free_context(context);
        throw MediaError(QStringLiteral("FFmpeg has no %1 input").arg(QLatin1StringView(formatName)));
    }
    // On failure avformat_open_input frees the context itself, so m_input takes ownership only
    // after success.
    const int opened = avformat_open_input(&context, url.toUtf8().constData(), format, options);
    if (opened < 0)
        throw MediaError(ffmpeg::errorText(opened));
    m_input.reset(context);
    if (probeStream) {
        const int found = avformat_find_stream_info(context, nullptr);
        if (found < 0)
            throw MediaError(ffmpeg::errorText(found));
    }
    if (context->nb_streams < 1)
        throw MediaError(QStringLiteral("The %1 device gives no stream").arg(QLatin1StringView(formatName)));
}

DeviceReader::~DeviceReader()
{
    stop();
}

void DeviceReader::start(std::function<void(const AVPacket&)> onPacket)
{
    m_onPacket = std::move(onPacket);
    m_thread = std::thread([this] { run(); });
}

bool DeviceReader::interrupted() const
{
    if (m_stopping)
        return true;
    // Zero means no drain is running; otherwise stopAfter with a 500 ms timeout, called at wall
    // time T, sets T + 500000 µs.
    const qint64 deadline = m_drainDeadlineUs.load();
    return deadline != 0 && av_gettime() >= deadline;
}

void DeviceReader::stopAfter(qint64 timeUs, std::chrono::milliseconds timeout)
{
    if (m_thread.joinable()) {
        m_drainDeadlineUs = av_gettime() + std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
        m_stopAfterUs = timeUs;
        m_thread.join();
    }
    stop();
}

void DeviceReader::stop()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
}

void DeviceReader::run()
{
    ffmpeg::Packet packet(av_packet_alloc());
    while (!interrupted()) {
        const int read = av_read_frame(m_input.get(), packet.get());
        if (read == AVERROR(EAGAIN))
            continue;
        if (read < 0)
            return;
        // Converts the stamp to microseconds for comparison with m_stopAfterUs, e.g. pts 90000 in
        // a 1/90000 time base gives 1000000.
        const qint64 timeUs = av_rescale_q(packet->pts, timeBase(), AVRational{1, 1000000});
        const qint64 stopAfter = m_stopAfterUs.load();
        const bool drained = stopAfter != 0 && timeUs >= stopAfter;
        if (!m_stopping && !drained)
            m_onPacket(*packet);
        av_packet_unref(packet.get());
        if (drained)
            return;
    }
}
