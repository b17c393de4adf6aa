#include "platform/media/ScreenGrabber.h"

#include "platform/media/DeviceReader.h"
#include "platform/media/FrameFitter.h"
#include "platform/media/MediaError.h"
#include "platform/media/ScreenAccess.h"

extern "C" {
#include <libavutil/imgutils.h>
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
    m_fitter = std::make_unique<FrameFitter>(source.width, source.height, static_cast<AVPixelFormat>(source.format),
                                             settings.outputWidth, settings.outputHeight);
}

ScreenGrabber::~ScreenGrabber()
{
    stop();
}

void ScreenGrabber::start(std::function<void(VideoSample)> onFrame)
{
    const AVRational timeBase = m_reader->timeBase();
    m_reader->start([this, timeBase, onFrame = std::move(onFrame)](const AVPacket& packet) {
        const FrameFitter& fitter = *m_fitter;
        const uint8_t* planes[4] = {};
        int strides[4] = {};
        if (av_image_fill_arrays(const_cast<uint8_t**>(planes), strides, packet.data, fitter.sourceFormat(),
                                 fitter.sourceWidth(), fitter.sourceHeight(), 1) > packet.size)
            return;
        onFrame(fitter.fit(planes, strides, av_rescale_q(packet.pts, timeBase, AVRational{1, 1000000})));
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
