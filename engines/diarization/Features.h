#pragma once

#include "engines/common/ThreadPool.h"

#include <cstddef>
#include <span>
#include <vector>

namespace diarization {

// 25 ms frames every 10 ms.
inline constexpr int frameLength = 400;
inline constexpr int frameHop = 160;
inline constexpr int framesPerSecond = 100;

// Frame count of `sampleCount` samples: only whole frames.
std::size_t frameCount(std::size_t sampleCount);
// The time, in seconds, where frame `index` begins to count (its centre less half a hop).
double frameTime(std::size_t index);

// Per-frame cepstra and loudness of a whole recording.
struct Features {
    static constexpr int dim = 20;
    std::size_t frames = 0;
    std::vector<float> cepstra;   // frames × dim, c1..c20
    std::vector<float> energyDb;  // mean square per frame, in dB full scale
    // How far the frame rises above the recording's noise floor there, in dB,
    // averaged over the mel bands: speech lifts the bands its voice fills,
    // while steady or slowly changing noise stays near zero.
    std::vector<float> aboveNoiseDb;

    const float* frame(std::size_t index) const { return cepstra.data() + index * dim; }
};

// MFCC over 40 mel bands (pre-emphasis, Hamming window), and how far each
// frame rises above the noise floor tracked in each band; no normalisation yet.
Features computeFeatures(std::span<const float> samples, engines::ThreadPool& pool);

// Subtracts the mean cepstrum of the given frames from every frame, which
// removes the channel's colouring from all speakers alike.
void normaliseMean(Features& features, std::span<const std::size_t> frames);

}
