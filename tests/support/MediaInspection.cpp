/*
 * Reads media files back for tests. inspect opens a file with libavformat, makes one Track per
 * stream from its codec parameters, then reads every packet to count them and note each track's
 * first timestamp. decodeMono decodes one stream and resamples it to mono float samples, and
 * toneAmplitude measures a sine in them with the Goertzel recurrence. run drives command-line
 * tools through QProcess, and audioTrackTitles and makeMedia use it for ffprobe and ffmpeg.
 */
#include "support/MediaInspection.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <QProcess>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace MediaInspection {

QList<Track> File::tracksOfType(const QString& type) const
{
    QList<Track> found;
    for (const Track& track : tracks) {
        if (track.type == type)
            found.append(track);
    }
    return found;
}

File inspect(const QString& path)
{
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.toUtf8().constData(), nullptr, nullptr) < 0)
        throw std::runtime_error("cannot open " + path.toStdString());
    // Probes the packets so that codec parameters such as size, channels and sample rate are
    // filled in when the container header lacks them.
    avformat_find_stream_info(context, nullptr);
    File file;
    file.container = QString::fromUtf8(context->iformat->name);
    // The duration comes in AV_TIME_BASE units, microseconds; an unknown one becomes 0.
    file.duration = context->duration == AV_NOPTS_VALUE ? 0 : double(context->duration) / AV_TIME_BASE;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* p = context->streams[i]->codecpar;
        Track track;
        track.index = int(i);
        track.type = QString::fromUtf8(av_get_media_type_string(p->codec_type));
        track.codec = QString::fromUtf8(avcodec_get_name(p->codec_id));
        track.width = p->width;
        track.height = p->height;
        track.channels = p->ch_layout.nb_channels;
        track.sampleRate = p->sample_rate;
        track.bitRate = p->bit_rate;
        // -1 means no first timestamp, and it stays so when a track's first packet has no pts.
        track.firstTime = -1;
        file.tracks.append(track);
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
        // The stream index works as a track index because tracks were appended in stream order
        // from 0.
        Track& track = file.tracks[packet->stream_index];
        // Only a track's first packet sets firstTime, converted by the stream's time base: pts
        // 90000 at 1/90000 gives 1.0 s.
        if (track.packets++ == 0 && packet->pts != AV_NOPTS_VALUE)
            track.firstTime = packet->pts * av_q2d(context->streams[packet->stream_index]->time_base);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return file;
}

std::vector<float> decodeMono(const QString& path, int streamIndex, int sampleRate)
{
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.toUtf8().constData(), nullptr, nullptr) < 0)
        throw std::runtime_error("cannot open " + path.toStdString());
    avformat_find_stream_info(context, nullptr);
    AVStream* stream = context->streams[streamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    SwrContext* resampler = nullptr;
    // The resampler converts the decoder's own layout, format and rate to mono float at the
    // requested rate.
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, sampleRate, &decoder->ch_layout, decoder->sample_fmt,
                        decoder->sample_rate, 0, nullptr);
    swr_init(resampler);

    std::vector<float> samples;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes every frame the decoder has ready; each is converted into room reserved at the end of
    // samples, which is then trimmed to the count swr_convert reports, or back to its old size
    // when it returns an error.
    const auto drain = [&] {
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            // An upper bound on the output for this many input samples, counting what the
            // resampler still holds.
            const int capacity = swr_get_out_samples(resampler, frame->nb_samples);
            const size_t before = samples.size();
            samples.resize(before + size_t(capacity));
            auto* out = reinterpret_cast<uint8_t*>(samples.data() + before);
            const int converted = swr_convert(resampler, &out, capacity,
                                              const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            samples.resize(before + size_t(std::max(converted, 0)));
        }
    };
    while (av_read_frame(context, packet) >= 0) {
        // Packets of other streams are skipped, and a rejected send leaves nothing new to drain.
        if (packet->stream_index == streamIndex && avcodec_send_packet(decoder, packet) >= 0)
            drain();
        av_packet_unref(packet);
    }
    // A null packet switches the decoder to draining, so its last buffered frames come out in the
    // final drain.
    avcodec_send_packet(decoder, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    avcodec_free_context(&decoder);
    avformat_close_input(&context);
    return samples;
}

double toneAmplitude(const std::vector<float>& samples, int sampleRate, double frequency)
{
    if (samples.empty())
        return 0;
    // The phase step per sample in radians: 1000 Hz at 48000 Hz gives about 0.1309.
    const double omega = 2 * std::numbers::pi * frequency / sampleRate;
    const double coefficient = 2 * std::cos(omega);
    double previous = 0;
    double beforePrevious = 0;
    for (const float sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // The squared magnitude of the DFT term at that frequency; a sine of amplitude A over N
    // samples gives about (A·N/2)², so 2·sqrt(power)/N gives back A, and max keeps rounding from
    // going below zero.
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
}

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Fails on the 60-second timeout, a crash or a non-zero exit code, and puts the command line
    // and its stderr in the message.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error((program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
                                  + QString::fromUtf8(process.readAllStandardError()))
                                     .toStdString());
    return process.readAllStandardOutput();
}

QStringList audioTrackTitles(const QString& path)
{
    // csv=p=0 prints one handler_name per line without a section prefix, and empty lines are
    // dropped.
    const QByteArray titles = run(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a", "-show_entries",
                                                              "stream_tags=handler_name", "-of", "csv=p=0", path});
    return QString::fromUtf8(titles).split(u'\n', Qt::SkipEmptyParts);
}

void makeMedia(const QString& path, const QStringList& arguments)
{
    // -y overwrites an existing output, and error-level logging keeps ffmpeg quiet unless it
    // fails, when run's exception carries the message.
    run(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                               QStringLiteral("error"), QStringLiteral("-y")}
                                      + arguments + QStringList{path});
}

}
