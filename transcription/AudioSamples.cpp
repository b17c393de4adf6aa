/*
 * Decodes through AudioMixReader at 16 kHz, appending each block of signed 16-bit samples as
 * floats divided by 32768 until a block comes back empty. Space is reserved ahead, sized from the
 * probed duration plus 1024 samples, but only when that duration is finite and positive.
 */
#include "transcription/AudioSamples.h"

#include "platform/media/AudioMixReader.h"
#include "platform/media/MediaProbe.h"

#include <algorithm>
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
        const std::size_t before = samples.size();
        samples.resize(before + std::size_t(pcm.size() / 2));
        std::transform(values, values + pcm.size() / 2, samples.begin() + std::ptrdiff_t(before),
                       [](qint16 value) { return float(value) / 32768.0f; });
    }
    return samples;
}
