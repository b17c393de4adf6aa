/*
 * Builds a YUV 4:2:0 FFmpeg frame of a given size filled with black and wraps it with the given
 * time as a VideoSample.
 */
#include "platform/media/MediaSample.h"

#include "platform/media/FfmpegSupport.h"
#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <cstring>

VideoSample VideoSample::black(int width, int height, qint64 timeUs)
{
    std::shared_ptr<AVFrame> frame(av_frame_alloc(), ffmpeg::FrameDeleter());
    frame->format = AV_PIX_FMT_YUV420P;
    // Chroma planes are half size in 4:2:0, so sizes round up to even numbers, e.g. 1365 becomes
    // 1366.
    frame->width = (width + 1) & ~1;
    frame->height = (height + 1) & ~1;
    if (!frame->data[0] && av_frame_get_buffer(frame.get(), 0) < 0)
        throw MediaError(QStringLiteral("Out of memory for a video frame"));
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? frame->height : frame->height / 2;
        // Luma 16 is black and chroma 128 is neutral in video range; each plane is filled over its
        // whole padded line width.
        std::memset(frame->data[plane], plane == 0 ? 16 : 128, static_cast<size_t>(frame->linesize[plane]) * rows);
    }
    return {std::move(frame), timeUs};
}
