#include "engines/diarization/VoiceActivity.h"

#include <algorithm>

namespace diarization {
namespace {

constexpr std::size_t shortestPause = 30;
constexpr std::size_t shortestSpeech = 20;
// Below this a recording holds nothing worth labelling.
constexpr float quietestSpeechDb = -55;
// Noise, steady or drifting, stays within a few dB of its tracked floor in
// most bands; a voice lifts the bands it fills by far more, even at 10 dB SNR.
// Speech starts where a frame rises well above the noise and holds while
// frames stay clearly above it: noise that flickers (other voices far away, a
// drifting hum) rarely rises that far, while a quiet word's ends still count.
// In a noisy room speech itself rises less, and the bar comes down with it.
constexpr float speechStartsAboveNoiseDb = 9;
constexpr float speechStartsShareOfLoudest = 0.4f;
constexpr float speechHoldsAboveNoiseDb = 5;
constexpr float leastLoudestAboveNoiseDb = 8;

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
    const float loudest = percentile(features.aboveNoiseDb, 0.99);
    if (percentile(features.energyDb, 0.99) < quietestSpeechDb || loudest < leastLoudestAboveNoiseDb)
        return speech;
    const float starts =
        std::clamp(speechStartsShareOfLoudest * loudest, speechHoldsAboveNoiseDb, speechStartsAboveNoiseDb);
    auto above = [&](std::size_t i, float db) {
        return features.aboveNoiseDb[i] > db && features.energyDb[i] > quietestSpeechDb - 10;
    };
    for (std::size_t i = 0; i < features.frames;) {
        if (!above(i, starts)) {
            ++i;
            continue;
        }
        while (i > 0 && above(i - 1, speechHoldsAboveNoiseDb) && (speech.empty() || i - 1 >= speech.back().end))
            --i;
        std::size_t end = i;
        while (end < features.frames && above(end, speechHoldsAboveNoiseDb))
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
