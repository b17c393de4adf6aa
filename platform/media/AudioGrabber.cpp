/*
 * Records one PulseAudio source through a DeviceReader using the "pulse" input format. The
 * constructor sets the reader's options from the source's format, opens it and insists on 16-bit
 * little-endian PCM. start() turns each packet into an AudioSample stamped in microseconds. stop()
 * and stopAfter() pass through to the reader.
 */
#include "platform/media/AudioGrabber.h"

#include "platform/media/DeviceReader.h"
#include "platform/media/MediaError.h"

AudioGrabber::AudioGrabber(const AudioSourceInfo& source)
{
    // A source that reported no rate or no channel count falls back to 48000 Hz and 2 channels.
    const int rate = source.sampleRate > 0 ? source.sampleRate : 48000;
    const int channels = source.channels > 0 ? source.channels : 2;
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "sample_rate", rate, 0);
    av_dict_set_int(&options, "channels", channels, 0);
    av_dict_set(&options, "name", "Mirvel", 0);
    // 20 ms fragments keep the two sources and the video closely interleaved.
    av_dict_set_int(&options, "fragment_size", rate / 50 * 2 * channels, 0);
    // The option dictionary is freed whether the reader is created or its constructor throws.
    try {
        m_reader = std::make_unique<DeviceReader>("pulse", source.name, &options, true);
    } catch (...) {
        av_dict_free(&options);
        throw;
    }
    av_dict_free(&options);
    const AVCodecParameters& parameters = m_reader->parameters();
    // Uses the format the stream reports, which can differ from the one requested.
    m_sampleRate = parameters.sample_rate;
    m_channels = parameters.ch_layout.nb_channels;
    if (parameters.codec_id != AV_CODEC_ID_PCM_S16LE || m_channels < 1 || m_sampleRate < 1)
        throw MediaError(QStringLiteral("The audio source %1 gives no 16-bit PCM").arg(source.name));
}

// Stops the reader first, because its callback uses this object's fields.
AudioGrabber::~AudioGrabber()
{
    stop();
}

void AudioGrabber::start(std::function<void(AudioSample)> onBuffer)
{
    const AVRational timeBase = m_reader->timeBase();
    // The callback captures `this`, so the grabber must outlive the recording; the destructor
    // stops it for that reason.
    m_reader->start([this, timeBase, onBuffer = std::move(onBuffer)](const AVPacket& packet) {
        AudioSample sample;
        sample.pcm = QByteArray(reinterpret_cast<const char*>(packet.data), packet.size);
        sample.sampleRate = m_sampleRate;
        sample.channels = m_channels;
        // For example, a pts of 48000 in a 1/48000 time base gives 1000000 µs.
        sample.timeUs = av_rescale_q(packet.pts, timeBase, AVRational{1, 1000000});
        onBuffer(std::move(sample));
    });
}

void AudioGrabber::stopAfter(qint64 timeUs, std::chrono::milliseconds timeout)
{
    if (m_reader)
        m_reader->stopAfter(timeUs, timeout);
}

void AudioGrabber::stop()
{
    if (m_reader)
        m_reader->stop();
}
