#include "platform/media/MediaFileWriter.h"

#include "platform/media/FfmpegSupport.h"
#include "platform/media/MediaError.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

struct MediaFileWriter::Input {
    bool isVideo = false;
    ffmpeg::Codec codec;
    AVStream* stream = nullptr;
    // video: the last frame slot (in frame durations) that was filled
    qint64 lastSlot = -1;
    // audio
    int sourceChannels = 0;
    ffmpeg::Resampler resampler;
    ffmpeg::Fifo fifo;
    std::optional<qint64> position;  // samples since the session start handed to the encoder's queue
    qint64 encodedSamples = 0;
};

namespace {
constexpr qint64 microsecondsPerSecond = 1000000;

// x265's constant rate factor for a 0..1 quality; the bit rate caps it.
int rateFactor(float quality)
{
    return std::clamp(static_cast<int>(std::lround(40 - 20 * quality)), 0, 51);
}
}

MediaFileWriter::MediaFileWriter(QString path, FileType type, Layout layout) : m_path(std::move(path)), m_layout(layout)
{
    ffmpeg::initialize();
    const int made = avformat_alloc_output_context2(&m_output, nullptr, type == FileType::m4a ? "ipod" : "mp4",
                                                    m_path.toUtf8().constData());
    if (made < 0 || !m_output)
        throw MediaError(ffmpeg::errorText(made));
}

MediaFileWriter::~MediaFileWriter()
{
    if (m_status == Status::writing)
        finishWriting();
    m_inputs.clear();
    avformat_free_context(m_output);
}

std::optional<int> MediaFileWriter::addVideoInput(const VideoSettings& settings)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx265");
    if (!encoder || m_status != Status::unknown || settings.framesPerSecond < 1)
        return std::nullopt;
    auto input = std::make_unique<Input>();
    input->isVideo = true;
    input->codec.reset(avcodec_alloc_context3(encoder));
    AVCodecContext& c = *input->codec;
    c.width = (settings.width + 1) & ~1;
    c.height = (settings.height + 1) & ~1;
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    c.time_base = AVRational{1, settings.framesPerSecond};
    c.framerate = AVRational{settings.framesPerSecond, 1};
    c.gop_size = settings.maxKeyFrameInterval;
    c.rc_max_rate = settings.averageBitRate;
    c.rc_buffer_size = static_cast<int>(2 * settings.averageBitRate);
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    // The fastest preset without look-ahead keeps a 1080p capture well ahead of
    // real time on two cores, and frames leave the encoder as they arrive.
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set_int(&options, "crf", rateFactor(settings.quality), 0);
    av_dict_set(&options, "x265-params", "log-level=error", 0);
    const int opened = avcodec_open2(&c, encoder, &options);
    av_dict_free(&options);
    if (opened < 0)
        return std::nullopt;
    input->stream = avformat_new_stream(m_output, nullptr);
    if (!input->stream || avcodec_parameters_from_context(input->stream->codecpar, &c) < 0)
        return std::nullopt;
    input->stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    input->stream->codecpar->bit_rate = settings.averageBitRate;
    input->stream->time_base = c.time_base;
    m_inputs.push_back(std::move(input));
    return static_cast<int>(m_inputs.size() - 1);
}

std::optional<int> MediaFileWriter::addAudioInput(const AudioSettings& settings)
{
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder || m_status != Status::unknown || settings.channels < 1 || settings.sampleRate < 1)
        return std::nullopt;
    auto input = std::make_unique<Input>();
    input->sourceChannels = settings.channels;
    input->codec.reset(avcodec_alloc_context3(encoder));
    AVCodecContext& c = *input->codec;
    c.sample_fmt = AV_SAMPLE_FMT_FLTP;
    c.sample_rate = settings.sampleRate;
    av_channel_layout_default(&c.ch_layout, settings.channels);
    c.bit_rate = settings.bitRate;
    c.time_base = AVRational{1, settings.sampleRate};
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(&c, encoder, nullptr) < 0)
        return std::nullopt;

    AVChannelLayout sourceLayout;
    av_channel_layout_default(&sourceLayout, settings.channels);
    SwrContext* resampler = nullptr;
    const int made = swr_alloc_set_opts2(&resampler, &c.ch_layout, AV_SAMPLE_FMT_FLTP, c.sample_rate, &sourceLayout,
                                         AV_SAMPLE_FMT_S16, settings.sampleRate, 0, nullptr);
    input->resampler.reset(resampler);
    if (made < 0 || swr_init(resampler) < 0)
        return std::nullopt;
    input->fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings.channels, c.frame_size * 4));

    input->stream = avformat_new_stream(m_output, nullptr);
    if (!input->fifo || !input->stream || avcodec_parameters_from_context(input->stream->codecpar, &c) < 0)
        return std::nullopt;
    input->stream->time_base = c.time_base;
    if (!settings.title.isEmpty()) {
        // MPEG-4 keeps a track's name in its handler; newer muxers also take the title.
        const QByteArray title = settings.title.toUtf8();
        av_dict_set(&input->stream->metadata, "title", title.constData(), 0);
        av_dict_set(&input->stream->metadata, "handler_name", title.constData(), 0);
    }
    m_inputs.push_back(std::move(input));
    return static_cast<int>(m_inputs.size() - 1);
}

bool MediaFileWriter::startWriting()
{
    if (m_status != Status::unknown)
        return false;
    if (!(m_output->oformat->flags & AVFMT_NOFILE)) {
        // A recording is the user's alone: made 0600 here, FFmpeg would make it
        // readable by everyone, and opening it again keeps the mode.
        const int made = ::open(m_path.toUtf8().constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (made < 0)
            return fail(AVERROR(errno));
        ::close(made);
        const int opened = avio_open(&m_output->pb, m_path.toUtf8().constData(), AVIO_FLAG_WRITE);
        if (opened < 0)
            return fail(opened);
    }
    m_status = Status::writing;
    AVDictionary* options = nullptr;
    if (m_layout == Layout::fragmented) {
        // An empty index up front and self-describing fragments: every fragment
        // on disk plays without the index a finished file ends with.
        av_dict_set(&options, "movflags", "+empty_moov+default_base_moof", 0);
        av_dict_set_int(&options, "frag_duration", microsecondsPerSecond, 0);
        // Each fragment reaches the disk when it is complete, not once 32 KB
        // have gathered: a full disk shows at once, a kill loses one second.
        m_output->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    }
    const int written = avformat_write_header(m_output, &options);
    av_dict_free(&options);
    if (written < 0)
        return fail(written);
    return true;
}

void MediaFileWriter::startSession(qint64 sourceTimeUs)
{
    if (!m_sessionStart)
        m_sessionStart = sourceTimeUs;
}

bool MediaFileWriter::appendVideo(int index, const VideoSample& sample)
{
    if (m_status != Status::writing || !m_sessionStart || index < 0 || index >= int(m_inputs.size()))
        return false;
    Input& input = *m_inputs[size_t(index)];
    AVCodecContext& c = *input.codec;
    AVFrame& frame = *sample.frame;
    if (frame.width != c.width || frame.height != c.height || frame.format != c.pix_fmt)
        return fail(QStringLiteral("video frame of %1x%2 does not match the %3x%4 track")
                        .arg(frame.width).arg(frame.height).arg(c.width).arg(c.height));
    const qint64 slot = av_rescale_rnd(sample.timeUs - *m_sessionStart, c.framerate.num,
                                       microsecondsPerSecond * c.framerate.den, AV_ROUND_NEAR_INF);
    if (slot < 0)
        return true;
    if (slot <= input.lastSlot) {
        ++m_skippedVideoFrames;
        return true;
    }
    if (input.lastSlot < 0 && slot > 0 && !startVideoBlack(input))
        return false;
    input.lastSlot = slot;
    frame.pts = slot;
    frame.pict_type = AV_PICTURE_TYPE_NONE;
    return encode(input, &frame);
}

bool MediaFileWriter::startVideoBlack(Input& input)
{
    // The screen came after the sound (a desktop's chooser answered late). The
    // muxer would stretch a track's first frame back to time zero, showing a
    // later picture at an earlier time; a track that starts late instead would
    // read as that much longer than the file. Black holds the time until then.
    AVCodecContext& c = *input.codec;
    VideoSample blank;
    try {
        blank = VideoSample::black(c.width, c.height, *m_sessionStart);
    } catch (const MediaError&) {
        return fail(AVERROR(ENOMEM));
    }
    blank.frame->pts = 0;
    input.lastSlot = 0;
    return encode(input, blank.frame.get());
}

bool MediaFileWriter::appendAudio(int index, const AudioSample& sample)
{
    if (m_status != Status::writing || !m_sessionStart || index < 0 || index >= int(m_inputs.size()))
        return false;
    Input& input = *m_inputs[size_t(index)];
    const int rate = input.codec->sample_rate;
    if (input.isVideo || sample.channels != input.sourceChannels || sample.sampleRate != rate)
        return true;
    const qint64 offset = av_rescale_rnd(sample.timeUs - *m_sessionStart, rate, microsecondsPerSecond,
                                         AV_ROUND_NEAR_INF);
    const int frames = sample.frameCount();
    const auto* pcm = reinterpret_cast<const uint8_t*>(sample.pcm.constData());
    const int bytesPerFrame = 2 * sample.channels;
    qint64 skip = 0;
    qint64 silence = 0;
    if (!input.position) {
        // The track starts at the session start: trim what came before it, fill
        // the time before the first buffer with silence.
        input.position = 0;
        skip = std::max<qint64>(0, -offset);
        silence = std::max<qint64>(0, offset);
    } else if (offset - *input.position > rate * 3 / 10) {
        // The source paused (a gap of more than 300 ms): keep later sound in
        // time. A device's stamps jump ahead by up to ~150 ms when the machine
        // is busy; filling those would push all later sound late.
        silence = offset - *input.position;
    }
    if (skip >= frames)
        return true;
    const QByteArray quietSecond(rate * bytesPerFrame, '\0');
    while (silence > 0) {
        const int chunk = static_cast<int>(std::min<qint64>(silence, rate));
        if (!feedAudio(input, reinterpret_cast<const uint8_t*>(quietSecond.constData()), chunk))
            return false;
        silence -= chunk;
    }
    return feedAudio(input, pcm + skip * bytesPerFrame, frames - static_cast<int>(skip));
}

bool MediaFileWriter::feedAudio(Input& input, const uint8_t* pcm, int frames)
{
    const int channels = input.codec->ch_layout.nb_channels;
    const int capacity = swr_get_out_samples(input.resampler.get(), frames);
    uint8_t** planes = nullptr;
    if (av_samples_alloc_array_and_samples(&planes, nullptr, channels, std::max(capacity, 1), AV_SAMPLE_FMT_FLTP, 0)
        < 0)
        return fail(AVERROR(ENOMEM));
    const uint8_t* source[1] = {pcm};
    const int converted = swr_convert(input.resampler.get(), planes, capacity, source, frames);
    int written = 0;
    if (converted > 0)
        written = av_audio_fifo_write(input.fifo.get(), reinterpret_cast<void**>(planes), converted);
    av_freep(&planes[0]);
    av_freep(&planes);
    if (converted < 0)
        return fail(converted);
    if (written < 0)
        return fail(written);
    *input.position += frames;
    return encodeAudioFrames(input, false);
}

bool MediaFileWriter::encodeAudioFrames(Input& input, bool flushAll)
{
    AVCodecContext& c = *input.codec;
    for (;;) {
        const int available = av_audio_fifo_size(input.fifo.get());
        if (available == 0 || (available < c.frame_size && !flushAll))
            return true;
        ffmpeg::Frame frame(av_frame_alloc());
        frame->nb_samples = std::min(available, c.frame_size);
        frame->format = c.sample_fmt;
        frame->sample_rate = c.sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &c.ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
            return fail(AVERROR(ENOMEM));
        av_audio_fifo_read(input.fifo.get(), reinterpret_cast<void**>(frame->data), frame->nb_samples);
        frame->pts = input.encodedSamples;
        input.encodedSamples += frame->nb_samples;
        if (!encode(input, frame.get()))
            return false;
    }
}

bool MediaFileWriter::encode(Input& input, AVFrame* frame)
{
    const int sent = avcodec_send_frame(input.codec.get(), frame);
    if (sent < 0 && sent != AVERROR_EOF)
        return fail(sent);
    ffmpeg::Packet packet(av_packet_alloc());
    for (;;) {
        const int received = avcodec_receive_packet(input.codec.get(), packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return fail(received);
        av_packet_rescale_ts(packet.get(), input.codec->time_base, input.stream->time_base);
        packet->stream_index = input.stream->index;
        const int written = av_interleaved_write_frame(m_output, packet.get());
        if (written < 0)
            return fail(written);
    }
}

void MediaFileWriter::finishWriting()
{
    if (m_status != Status::writing)
        return;
    for (auto& input : m_inputs) {
        if (!input->isVideo && !encodeAudioFrames(*input, true))
            return;
        if (!encode(*input, nullptr))
            return;
    }
    const int trailer = av_write_trailer(m_output);
    if (trailer < 0) {
        fail(trailer);
        return;
    }
    avio_closep(&m_output->pb);
    m_status = Status::completed;
}

bool MediaFileWriter::fail(int code)
{
    m_failedForSpace = code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT);
    return fail(ffmpeg::errorText(code));
}

bool MediaFileWriter::fail(const QString& message)
{
    // What reached the disk stays: a fragmented file plays up to here.
    if (m_output->pb)
        avio_closep(&m_output->pb);
    m_status = Status::failed;
    m_error = message;
    return false;
}
