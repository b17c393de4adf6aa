#include "transcription/AudioSamples.h"

#include "platform/media/AudioMixReader.h"
#include "platform/media/MediaProbe.h"

#include <cmath>

std::vector<float> readMonoSamples16k(const QString& path)
{
    constexpr int sampleRate = 16000;
    std::vector<float> samples;
    const MediaInfo info = probeMedia(path);
    if (std::isfinite(info.durationSeconds) && info.durationSeconds > 0)
        samples.reserve(std::size_t(info.durationSeconds * sampleRate) + 1024);
    AudioMixReader reader(path);
    reader.startReading(sampleRate);
    for (QByteArray pcm = reader.readSamples(); !pcm.isEmpty(); pcm = reader.readSamples()) {
        const auto* values = reinterpret_cast<const qint16*>(pcm.constData());
        for (qsizetype i = 0; i < pcm.size() / 2; ++i)
            samples.push_back(float(values[i]) / 32768.0f);
    }
    return samples;
}
