#include "platform/media/ScreenGrabber.h"

#include "platform/media/DeviceReader.h"
#include "platform/media/MediaError.h"
#include "platform/media/ScreenAccess.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cmath>

struct ScreenGrabber::Scaling {
    ffmpeg::Scaler scaler;
    QRect target;  // where the scaled image lands in the output frame
    AVPixelFormat sourceFormat = AV_PIX_FMT_NONE;
    int sourceWidth = 0;
    int sourceHeight = 0;
};

namespace {
int evenDown(double value)
{
    return std::max(2, static_cast<int>(std::lround(value)) & ~1);
}

QRect fittedRect(int sourceWidth, int sourceHeight, int width, int height)
{
    const double scale = std::min(double(width) / sourceWidth, double(height) / sourceHeight);
    const int w = std::min(width, evenDown(sourceWidth * scale));
    const int h = std::min(height, evenDown(sourceHeight * scale));
    return QRect(((width - w) / 2) & ~1, ((height - h) / 2) & ~1, w, h);
}
}

ScreenGrabber::ScreenGrabber(const Settings& settings) : m_settings(settings)
{
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "framerate", settings.framesPerSecond, 0);
    av_dict_set(&options, "video_size",
                QStringLiteral("%1x%2").arg(settings.area.width()).arg(settings.area.height()).toUtf8().constData(), 0);
    av_dict_set_int(&options, "grab_x", settings.area.x(), 0);
    av_dict_set_int(&options, "grab_y", settings.area.y(), 0);
    av_dict_set_int(&options, "draw_mouse", 1, 0);
    try {
        m_reader = std::make_unique<DeviceReader>("x11grab", qEnvironmentVariable("DISPLAY"), &options, false);
    } catch (const MediaError& error) {
        av_dict_free(&options);
        throw MediaError(error.message(),
                         ScreenAccess::preflight() ? MediaError::Kind::other : MediaError::Kind::screenAccess);
    }
    av_dict_free(&options);

    const AVCodecParameters& source = m_reader->parameters();
    m_scaling = std::make_unique<Scaling>();
    m_scaling->sourceFormat = static_cast<AVPixelFormat>(source.format);
    m_scaling->sourceWidth = source.width;
    m_scaling->sourceHeight = source.height;
    m_scaling->target = fittedRect(source.width, source.height, settings.outputWidth, settings.outputHeight);
    m_scaling->scaler.reset(sws_getContext(source.width, source.height, m_scaling->sourceFormat,
                                           m_scaling->target.width(), m_scaling->target.height(),
                                           AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_scaling->scaler)
        throw MediaError(QStringLiteral("Cannot scale the screen's %1 images").arg(
            QString::fromUtf8(av_get_pix_fmt_name(m_scaling->sourceFormat))));
}

ScreenGrabber::~ScreenGrabber()
{
    stop();
}

void ScreenGrabber::start(std::function<void(VideoSample)> onFrame)
{
    const AVRational timeBase = m_reader->timeBase();
    m_reader->start([this, timeBase, onFrame = std::move(onFrame)](const AVPacket& packet) {
        const Scaling& s = *m_scaling;
        const uint8_t* sourcePlanes[4] = {};
        int sourceStrides[4] = {};
        if (av_image_fill_arrays(const_cast<uint8_t**>(sourcePlanes), sourceStrides, packet.data, s.sourceFormat,
                                 s.sourceWidth, s.sourceHeight, 1) > packet.size)
            return;
        const qint64 time = av_rescale_q(packet.pts, timeBase, AVRational{1, 1000000});
        VideoSample sample = VideoSample::black(m_settings.outputWidth, m_settings.outputHeight, time);
        AVFrame& out = *sample.frame;
        const QRect& t = s.target;
        uint8_t* targetPlanes[4] = {out.data[0] + t.y() * out.linesize[0] + t.x(),
                                    out.data[1] + (t.y() / 2) * out.linesize[1] + t.x() / 2,
                                    out.data[2] + (t.y() / 2) * out.linesize[2] + t.x() / 2, nullptr};
        sws_scale(s.scaler.get(), sourcePlanes, sourceStrides, 0, s.sourceHeight, targetPlanes, out.linesize);
        onFrame(std::move(sample));
    });
}

void ScreenGrabber::stopAfter(qint64 timeUs, std::chrono::milliseconds timeout)
{
    if (m_reader)
        m_reader->stopAfter(timeUs, timeout);
}

void ScreenGrabber::stop()
{
    if (m_reader)
        m_reader->stop();
}
