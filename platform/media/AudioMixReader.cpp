/*
 * Mixes every audio stream of a media file into one 16-bit mono stream at a chosen rate. The
 * constructor opens the file, keeps its audio streams as tracks and tells the demuxer to skip all
 * other streams. startReading() must be called next to open each track's decoder. After that,
 * readSamples() returns one chunk per call until it returns empty. Each track decodes into its own
 * mono float buffer, placed on the mix timeline by frame timestamps. A chunk is only mixed up to
 * the point every unfinished track has reached.
 */
#include "platform/media/AudioMixReader.h"

#include "platform/media/FfmpegSupport.h"
#include "platform/media/MediaError.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {
// Holds a track's pending samples, which cover mix positions [base, end()). Mixed samples are
// erased and base moves past them.
struct Track {
    AVStream* stream = nullptr;
    ffmpeg::Codec decoder;
    ffmpeg::Resampler resampler;
    std::vector<float> samples;  // resampled mono, not mixed yet
    qint64 base = 0;             // mix position of samples[0]
    bool started = false;
    bool finished = false;
    qint64 packetsRead = 0;
    qint64 end() const { return base + qint64(samples.size()); }
};
}

struct AudioMixReader::State {
    ffmpeg::Input input;
    std::vector<Track> tracks;
    int sampleRate = 0;
    qint64 mixed = 0;  // samples already returned
    bool endOfFile = false;
    ffmpeg::Packet packet{av_packet_alloc()};
    ffmpeg::Frame frame{av_frame_alloc()};

    qint64 available() const;
    QByteArray mix(qint64 count);
    void readMore();
    void decode(Track& track, const AVPacket* packet);
    void append(Track& track, const AVFrame& frame);
};

// With no audio streams the reader still works, but readSamples only ever returns empty.
AudioMixReader::AudioMixReader(const QString& path) : m_state(std::make_unique<State>())
{
    m_state->input = ffmpeg::openInput(path);
    for (unsigned i = 0; i < m_state->input->nb_streams; ++i) {
        AVStream* stream = m_state->input->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            Track track;
            track.stream = stream;
            m_state->tracks.push_back(std::move(track));
        } else {
            stream->discard = AVDISCARD_ALL;
        }
    }
}

AudioMixReader::~AudioMixReader() = default;

int AudioMixReader::audioTrackCount() const
{
    return static_cast<int>(m_state->tracks.size());
}

// Must run before readSamples. The rate sets both the chunk size and each resampler's output. A
// throw can leave the earlier tracks' decoders already open.
void AudioMixReader::startReading(int sampleRate)
{
    m_state->sampleRate = sampleRate;
    for (Track& track : m_state->tracks) {
        const AVCodec* decoder = avcodec_find_decoder(track.stream->codecpar->codec_id);
        if (!decoder)
            throw MediaError(QStringLiteral("No decoder for %1 audio")
                                 .arg(QString::fromUtf8(avcodec_get_name(track.stream->codecpar->codec_id))));
        track.decoder.reset(avcodec_alloc_context3(decoder));
        int result = avcodec_parameters_to_context(track.decoder.get(), track.stream->codecpar);
        if (result >= 0) {
            // Setting pkt_timebase makes the decoder's best_effort_timestamp use the stream's time
            // base, which append() depends on.
            track.decoder->pkt_timebase = track.stream->time_base;
            result = avcodec_open2(track.decoder.get(), decoder, nullptr);
        }
        if (result < 0)
            throw MediaError(ffmpeg::errorText(result));
    }
}

QByteArray AudioMixReader::readSamples()
{
    State& s = *m_state;
    // A chunk is one second. At 16000 Hz that is 16000 samples, or 32000 bytes; only the last
    // chunk may be shorter.
    const qint64 chunk = s.sampleRate;
    for (;;) {
        const qint64 ready = s.available() - s.mixed;
        if (ready >= chunk || (s.endOfFile && ready > 0))
            return s.mix(std::min(ready, chunk));
        if (s.endOfFile)
            return {};
        s.readMore();
    }
}

// Returns the lowest end among unfinished tracks, so nothing is mixed while a track could still
// add samples before that point. Once every track has finished, it returns the longest end so the
// tail of a longer track comes out. For example, open tracks ending at 30000 and 20000 give 20000.
qint64 AudioMixReader::State::available() const
{
    qint64 open = std::numeric_limits<qint64>::max();
    qint64 longest = 0;
    for (const Track& track : tracks) {
        longest = std::max(longest, track.end());
        if (!track.finished)
            open = std::min(open, track.end());
    }
    return open == std::numeric_limits<qint64>::max() ? longest : open;
}

// Adds up each track's samples that fall in [mixed, mixed + count); a track with no data there
// adds silence. Samples before `mixed`, such as those before position zero, are skipped and
// erased.
QByteArray AudioMixReader::State::mix(qint64 count)
{
    std::vector<float> sum(size_t(count), 0.0f);
    for (Track& track : tracks) {
        for (qint64 i = 0; i < count; ++i) {
            const qint64 at = mixed + i - track.base;
            if (at >= 0 && at < qint64(track.samples.size()))
                sum[size_t(i)] += track.samples[size_t(at)];
        }
        // For example, base -100, mixed 0, count 1000 and 5000 buffered samples give used 1100,
        // and base becomes 1000.
        const qint64 used = std::clamp<qint64>(mixed + count - track.base, 0, qint64(track.samples.size()));
        track.samples.erase(track.samples.begin(), track.samples.begin() + used);
        track.base += used;
    }
    mixed += count;
    QByteArray pcm(count * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    for (qint64 i = 0; i < count; ++i)
        out[i] = static_cast<qint16>(std::lround(std::clamp(sum[size_t(i)], -1.0f, 1.0f) * 32767.0f));
    return pcm;
}

void AudioMixReader::State::readMore()
{
    const int read = av_read_frame(input.get(), packet.get());
    // At the end of the file every decoder is drained with a null packet and marked finished.
    if (read == AVERROR_EOF) {
        for (Track& track : tracks) {
            // A container that counts its packets tells when the file was cut short.
            if (track.stream->nb_frames > 0 && track.packetsRead < track.stream->nb_frames)
                throw MediaError(QStringLiteral("the file ends after %1 of %2 audio packets")
                                     .arg(track.packetsRead).arg(track.stream->nb_frames));
            decode(track, nullptr);
            track.finished = true;
        }
        endOfFile = true;
        return;
    }
    if (read < 0)
        throw MediaError(ffmpeg::errorText(read));
    // The packet is unreferenced after decoding, and also when decoding throws.
    const auto unref = qScopeGuard([this] { av_packet_unref(packet.get()); });
    for (Track& track : tracks) {
        // A packet goes only to the track whose stream index matches it.
        if (track.stream->index != packet->stream_index)
            continue;
        if (packet->flags & AV_PKT_FLAG_CORRUPT)
            throw MediaError(QStringLiteral("corrupt audio data at %1 s")
                                 .arg(packet->pts * av_q2d(track.stream->time_base), 0, 'f', 2));
        ++track.packetsRead;
        decode(track, packet.get());
    }
}

// A null packet drains the decoder. AVERROR_EOF from sending is accepted because the decoder has
// already been drained.
void AudioMixReader::State::decode(Track& track, const AVPacket* data)
{
    const int sent = avcodec_send_packet(track.decoder.get(), data);
    if (sent < 0 && sent != AVERROR_EOF)
        throw MediaError(ffmpeg::errorText(sent));
    for (;;) {
        const int received = avcodec_receive_frame(track.decoder.get(), frame.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            break;
        if (received < 0)
            throw MediaError(ffmpeg::errorText(received));
        append(track, *frame);
        av_frame_unref(frame.get());
    }
    // Only on a drain are the samples the resampler still holds taken out. The extra slot leaves
    // room beyond the estimate.
    if (!data && track.resampler) {
        // What the resampler still holds.
        std::vector<float> rest(size_t(swr_get_out_samples(track.resampler.get(), 0)) + 1);
        auto* out = reinterpret_cast<uint8_t*>(rest.data());
        const int flushed = swr_convert(track.resampler.get(), &out, int(rest.size()), nullptr, 0);
        if (flushed > 0)
            track.samples.insert(track.samples.end(), rest.begin(), rest.begin() + flushed);
    }
}

void AudioMixReader::State::append(Track& track, const AVFrame& decoded)
{
    // The resampler is built from the first decoded frame's layout, sample format and rate.
    if (!track.resampler) {
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        AVChannelLayout source{};
        if (av_channel_layout_copy(&source, &decoded.ch_layout) < 0)
            throw MediaError(ffmpeg::errorText(AVERROR(ENOMEM)));
        SwrContext* resampler = nullptr;
        const int made = swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, sampleRate, &source,
                                             static_cast<AVSampleFormat>(decoded.format), decoded.sample_rate, 0,
                                             nullptr);
        av_channel_layout_uninit(&source);
        track.resampler.reset(resampler);
        if (made < 0 || swr_init(resampler) < 0)
            throw MediaError(QStringLiteral("Cannot convert the %1 audio to %2 Hz mono")
                                 .arg(QString::fromUtf8(avcodec_get_name(track.stream->codecpar->codec_id)))
                                 .arg(sampleRate));
    }
    const qint64 timestamp = decoded.best_effort_timestamp;
    // A frame without a timestamp is appended straight after the data before it.
    if (timestamp != AV_NOPTS_VALUE) {
        // Converts to mix samples. For example, a timestamp of 2500 in a 1/1000 time base at 16000
        // Hz gives 40000. Later on, a jump of more than a tenth of a second (1600 samples at 16000
        // Hz) is filled with zeros; smaller jumps are ignored.
        const qint64 position = av_rescale_q(timestamp, track.stream->time_base, AVRational{1, sampleRate});
        if (!track.started)
            track.base = position;  // before zero: trimmed by the mix; after: silence first
        else if (position - track.end() > sampleRate / 10)
            track.samples.resize(size_t(position - track.base), 0.0f);  // a gap in the track
    }
    track.started = true;
    // The capacity is an upper bound, so the buffer is grown to it, filled in place, then cut back
    // to the count actually converted.
    const int capacity = swr_get_out_samples(track.resampler.get(), decoded.nb_samples);
    const size_t before = track.samples.size();
    track.samples.resize(before + size_t(std::max(capacity, 0)));
    auto* out = reinterpret_cast<uint8_t*>(track.samples.data() + before);
    const int converted = swr_convert(track.resampler.get(), &out, capacity,
                                      const_cast<const uint8_t**>(decoded.extended_data), decoded.nb_samples);
    if (converted < 0)
        throw MediaError(ffmpeg::errorText(converted));
    track.samples.resize(before + size_t(converted));
}
