#include "engines/diarization/VoiceActivity.h"

#include <algorithm>

namespace diarization {
namespace {

constexpr std::size_t shortestPause = 30;
constexpr std::size_t shortestSpeech = 20;
// Below this a recording holds nothing worth labelling.
constexpr float quietestSpeechDb = -55;
// Steady noise varies by a few dB; speech against its pauses by far more.
constexpr float leastSpeechRangeDb = 15;

float percentile(std::vector<float> values, double share)
{
    const auto at = values.begin() + std::ptrdiff_t(share * double(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

}

FrameRanges detectSpeech(const Features& features)
{
    FrameRanges speech;
    if (features.frames == 0)
        return speech;
    const float floor = percentile(features.energyDb, 0.1);
    const float peak = percentile(features.energyDb, 0.99);
    if (peak < quietestSpeechDb || peak - floor < leastSpeechRangeDb)
        return speech;
    const float threshold = std::max(floor + std::clamp(0.3f * (peak - floor), 9.0f, 20.0f), quietestSpeechDb - 10);

    for (std::size_t i = 0; i < features.frames;) {
        if (features.energyDb[i] <= threshold) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < features.frames && features.energyDb[end] > threshold)
            ++end;
        if (!speech.empty() && i - speech.back().end < shortestPause)
            speech.back().end = end;
        else
            speech.push_back({i, end});
        i = end;
    }
    std::erase_if(speech, [](const FrameRange& r) { return r.length() < shortestSpeech; });
    return speech;
}

}
