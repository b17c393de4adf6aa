#pragma once

#include "platform/media/FfmpegSupport.h"
#include "platform/media/MediaSample.h"

#include <QRect>

// Scales one screen image to fit the output size, centred, with black borders
// where the aspect ratios differ, into planar YUV 4:2:0. One fitter serves one
// source size and pixel format; not thread-safe.
class FrameFitter {
public:
    // Throws MediaError when FFmpeg cannot convert that pixel format.
    FrameFitter(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, int outputWidth, int outputHeight);

    int sourceWidth() const { return m_sourceWidth; }
    int sourceHeight() const { return m_sourceHeight; }
    AVPixelFormat sourceFormat() const { return m_sourceFormat; }

    VideoSample fit(const uint8_t* const planes[4], const int strides[4], qint64 timeUs) const;

private:
    ffmpeg::Scaler m_scaler;
    QRect m_target;  // where the scaled image lands in the output frame
    AVPixelFormat m_sourceFormat;
    int m_sourceWidth;
    int m_sourceHeight;
    int m_outputWidth;
    int m_outputHeight;
};
