/*
 * Builds one swscale context per source geometry and pixel format. It then fits each image by
 * scaling it straight into the centred target rectangle of a black YUV 4:2:0 frame. fittedRect
 * picks that rectangle once in the constructor; fit() only offsets the output plane pointers to
 * it.
 */
#include "platform/media/FrameFitter.h"

#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>

namespace {
int evenDown(double value)
{
    // Rounds to nearest, clears the low bit, and never goes below 2, e.g. 1281.4 → 1281 → 1280.
    return std::max(2, static_cast<int>(std::lround(value)) & ~1);
}

QRect fittedRect(int sourceWidth, int sourceHeight, int width, int height)
{
    const double scale = std::min(double(width) / sourceWidth, double(height) / sourceHeight);
    const int w = std::min(width, evenDown(sourceWidth * scale));
    const int h = std::min(height, evenDown(sourceHeight * scale));
    // Even offsets keep the half-size chroma planes aligned with luma. For example, 1920x1080 into
    // 1280x1024 gives scale 0.667 and a 1280x720 image placed at (0, 152).
    return QRect(((width - w) / 2) & ~1, ((height - h) / 2) & ~1, w, h);
}
}

FrameFitter::FrameFitter(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, int outputWidth,
                         int outputHeight)
    : m_target(fittedRect(sourceWidth, sourceHeight, outputWidth, outputHeight)),
      m_sourceFormat(sourceFormat),
      m_sourceWidth(sourceWidth),
      m_sourceHeight(sourceHeight),
      m_outputWidth(outputWidth),
      m_outputHeight(outputHeight)
{
    m_scaler.reset(sws_getContext(sourceWidth, sourceHeight, sourceFormat, m_target.width(), m_target.height(),
                                  AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_scaler)
        throw MediaError(QStringLiteral("Cannot scale the screen's %1 images")
                             .arg(QString::fromUtf8(av_get_pix_fmt_name(sourceFormat))));
}

VideoSample FrameFitter::fit(const uint8_t* const planes[4], const int strides[4], qint64 timeUs) const
{
    // Starts from an all-black frame so the borders outside the target stay black.
    VideoSample sample = VideoSample::black(m_outputWidth, m_outputHeight, timeUs);
    AVFrame& out = *sample.frame;
    const QRect& t = m_target;
    uint8_t* targetPlanes[4] = {out.data[0] + t.y() * out.linesize[0] + t.x(),
                                out.data[1] + (t.y() / 2) * out.linesize[1] + t.x() / 2,
                                out.data[2] + (t.y() / 2) * out.linesize[2] + t.x() / 2, nullptr};
    sws_scale(m_scaler.get(), planes, strides, 0, m_sourceHeight, targetPlanes, out.linesize);
    return sample;
}
