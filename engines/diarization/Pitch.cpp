#include "engines/diarization/Pitch.h"

#include "engines/diarization/Diarizer.h"
#include "engines/diarization/Features.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace diarization {
namespace {

constexpr int decimation = 4;
constexpr int rate = sampleRate / decimation;
constexpr int hop = frameHop / decimation;
// The low-pass keeps the harmonics that carry the period (up to about 1 kHz)
// and stops what would fold over at 4 kHz.
constexpr int tapCount = 33;
constexpr double cutoffHz = 1000;
constexpr double lowestHz = 60;
constexpr double highestHz = 400;
constexpr int shortestLag = int(rate / highestHz);
constexpr int longestLag = int(rate / lowestHz) + 1;
// 16 ms compared with itself one period later: a period or more of the lowest voice.
constexpr int window = 64;
constexpr int span = window + longestLag + 1;
// A frame is voiced when it matches itself one period on this closely.
constexpr float leastCorrelation = 0.75f;
// Twice the period matches nearly as well as the period itself; the shorter
// lag wins unless the longer matches clearly better.
constexpr float shorterLagPreference = 0.9f;

struct LowPass {
    float taps[tapCount];

    LowPass()
    {
        double sum = 0;
        for (int i = 0; i < tapCount; ++i) {
            const double t = i - (tapCount - 1) / 2.0;
            const double sinc =
                t == 0 ? 2 * cutoffHz / sampleRate : std::sin(2 * std::numbers::pi * cutoffHz / sampleRate * t) / (std::numbers::pi * t);
            taps[i] = float(sinc * (0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / (tapCount - 1))));
            sum += taps[i];
        }
        for (float& tap : taps)
            tap = float(tap / sum);
    }

    // Samples [first, first + count × decimation) low-passed and taken down to
    // 4 kHz; samples outside the recording count as silence.
    void apply(std::span<const float> samples, std::ptrdiff_t first, std::size_t count, std::vector<float>& out) const
    {
        constexpr std::ptrdiff_t half = (tapCount - 1) / 2;
        out.assign(count, 0.0f);
        for (std::size_t i = 0; i < count; ++i) {
            const std::ptrdiff_t from = first + std::ptrdiff_t(i) * decimation - half;
            if (from < 0 || from + tapCount > std::ptrdiff_t(samples.size()))
                continue;
            const float* x = samples.data() + from;
            // Four sums in a fixed order: they run in vector lanes, with the same bits every run.
            float sums[4] = {};
            int k = 0;
            for (; k + 4 <= tapCount; k += 4)
                for (int lane = 0; lane < 4; ++lane)
                    sums[lane] += taps[k + lane] * x[k + lane];
            for (; k < tapCount; ++k)
                sums[0] += taps[k] * x[k];
            out[i] = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        }
    }
};

// The period of the `span` samples from `x`, in semitones, or unvoiced.
float pitchOf(const float* x)
{
    float segment[span];
    float mean = 0;
    for (int i = 0; i < span; ++i)
        mean += x[i];
    mean /= span;
    for (int i = 0; i < span; ++i)
        segment[i] = x[i] - mean;
    float head = 0;
    for (int i = 0; i < window; ++i)
        head += segment[i] * segment[i];
    if (head <= 1e-12f)
        return PitchTrack::unvoiced;
    // Every lag's product summed sample by sample, so that the lags run side
    // by side in vector lanes.
    constexpr int lags = longestLag + 2 - (shortestLag - 1);
    float product[lags] = {};
    for (int i = 0; i < window; ++i) {
        const float* later = segment + i + shortestLag - 1;
        for (int l = 0; l < lags; ++l)
            product[l] += segment[i] * later[l];
    }
    float correlation[longestLag + 2] = {};
    float tail = 0;
    for (int i = shortestLag - 1; i < shortestLag - 1 + window; ++i)
        tail += segment[i] * segment[i];
    for (int lag = shortestLag - 1; lag <= longestLag + 1; ++lag) {
        if (lag > shortestLag - 1)
            tail += segment[lag + window - 1] * segment[lag + window - 1] - segment[lag - 1] * segment[lag - 1];
        correlation[lag] = product[lag - (shortestLag - 1)] / std::sqrt(head * std::max(tail, 1e-12f));
    }
    float best = 0;
    for (int lag = shortestLag; lag <= longestLag; ++lag)
        best = std::max(best, correlation[lag]);
    if (best < leastCorrelation)
        return PitchTrack::unvoiced;
    for (int lag = shortestLag; lag <= longestLag; ++lag) {
        const float c = correlation[lag];
        if (c < shorterLagPreference * best || c < correlation[lag - 1] || c < correlation[lag + 1])
            continue;
        // The peak between samples, on a parabola through its neighbours.
        const float left = correlation[lag - 1], right = correlation[lag + 1];
        const float curve = left - 2 * c + right;
        const float shift = curve < 0 ? std::clamp(0.5f * (left - right) / curve, -0.5f, 0.5f) : 0.0f;
        return float(12.0 * std::log2(rate / (lag + shift) / 100.0));
    }
    return PitchTrack::unvoiced;
}

}

PitchTrack trackPitch(std::span<const float> samples, std::size_t frames, const FrameRanges& speech,
                      engines::ThreadPool& pool)
{
    static const LowPass lowPass;
    PitchTrack track{std::vector<float>(frames, PitchTrack::unvoiced)};
    pool.parallelBlocks(speech.size(), 16, [&](std::size_t begin, std::size_t end) {
        std::vector<float> low;
        for (std::size_t r = begin; r < end; ++r) {
            // Each frame's span is centred on the frame's centre.
            const std::ptrdiff_t first =
                std::ptrdiff_t(speech[r].begin * frameHop + frameLength / 2) - std::ptrdiff_t(span / 2 * decimation);
            lowPass.apply(samples, first, speech[r].length() * hop + span, low);
            for (std::size_t f = speech[r].begin; f < speech[r].end; ++f)
                track.semitones[f] = pitchOf(low.data() + (f - speech[r].begin) * hop);
        }
    });
    return track;
}

}
