#pragma once

#include "engines/common/ThreadPool.h"

#include <span>
#include <vector>

// The log-mel front end: 25-ms periodic Hann frames every 10 ms with reflected
// edges, power spectrum, Slaney mel filters, log10 clamped 8 below the peak of the
// whole input, then (x + 4) / 4. Pure functions; the pool only spreads the work.
namespace whisper {

using engines::ThreadPool;

inline constexpr int fftSize = 400;
inline constexpr int hopLength = 160;
inline constexpr int frequencyBins = fftSize / 2 + 1;
inline constexpr int windowFrames = 3000;  // 30 s
inline constexpr int windowSamples = windowFrames * hopLength;

// [bins, frequencyBins], row-major.
std::vector<float> melFilterbank(int bins);

struct LogMel {
    int bins = 0;
    int frames = 0;  // samples / hopLength: the frame centred on the last sample is dropped
    std::vector<float> values;  // [bins, frames]
};

// The log-mel of `samples` followed by `trailingZeros` zeros. Needs more than
// fftSize / 2 samples in all, for the reflected edges.
LogMel logMel(std::span<const float> samples, int bins, ThreadPool& pool, long trailingZeros = 0);

// frames [start, start + count) of `mel`, padded with zeros to windowFrames: [bins, windowFrames].
void melWindow(const LogMel& mel, int start, int count, std::vector<float>& out);

}
