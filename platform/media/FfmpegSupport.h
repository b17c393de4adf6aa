#pragma once

// Ownership of FFmpeg objects and its error texts; private to the media layers.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QString>

#include <memory>

namespace ffmpeg {

struct InputDeleter { void operator()(AVFormatContext* c) const { avformat_close_input(&c); } };
struct CodecDeleter { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
struct FrameDeleter { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct PacketDeleter { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct ResamplerDeleter { void operator()(SwrContext* c) const { swr_free(&c); } };
struct ScalerDeleter { void operator()(SwsContext* c) const { sws_freeContext(c); } };
struct FifoDeleter { void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); } };

using Input = std::unique_ptr<AVFormatContext, InputDeleter>;
using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Resampler = std::unique_ptr<SwrContext, ResamplerDeleter>;
using Scaler = std::unique_ptr<SwsContext, ScalerDeleter>;
using Fifo = std::unique_ptr<AVAudioFifo, FifoDeleter>;

// FFmpeg's text for an error code.
QString errorText(int code);

// Registers the capture devices and keeps FFmpeg's own logging to errors; cheap
// to call again.
void initialize();

// Opens `url` for reading with the named input format (nothing: guess from the
// content) and reads its stream information; throws MediaError.
Input openInput(const QString& url, const char* formatName = nullptr, AVDictionary** options = nullptr);

}
