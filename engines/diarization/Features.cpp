/*
 * Turns the samples into per-frame cepstra and a loudness measured against a tracked noise floor.
 * computeFeatures works in two parallel passes with a serial step between them. The first pass
 * windows each frame, transforms it and sums the result into mel band energies. The serial step
 * finds each band's noise floor and the recording's dead-band floor from all those energies. The
 * second pass compares each frame's bands with that floor and turns them into logs and cepstra,
 * overwriting the shared band buffer in place. normaliseMean is a separate later step on the
 * finished cepstra.
 */
#include "engines/diarization/Features.h"

#include "engines/diarization/Diarizer.h"
#include "engines/diarization/PowerSpectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace diarization {
namespace {

constexpr int fftSize = PowerSpectrum::size;
constexpr int melBands = 40;
constexpr double lowestHz = 100;
constexpr double highestHz = 7600;

double toMel(double hz) { return 1127.0 * std::log1p(hz / 700.0); }
double fromMel(double mel) { return 700.0 * (std::exp(mel / 1127.0) - 1.0); }

// Triangular mel filters over the FFT bins, each as its first bin and weights.
struct MelBank {
    std::vector<int> first;
    std::vector<std::vector<float>> weights;

    MelBank()
    {
        const double low = toMel(lowestHz), high = toMel(highestHz);
        std::vector<double> edges(melBands + 2);
        for (int i = 0; i < melBands + 2; ++i)
            edges[size_t(i)] = fromMel(low + (high - low) * i / (melBands + 1)) * fftSize / sampleRate;
        for (int band = 0; band < melBands; ++band) {
            const double left = edges[size_t(band)], centre = edges[size_t(band + 1)], right = edges[size_t(band + 2)];
            // Only whole bins inside the triangle get a weight. The weight is min(rise, fall): 1
            // at the centre and falling to 0 at either edge, clamped so it is never negative.
            const int from = int(std::ceil(left)), to = int(std::floor(right));
            first.push_back(from);
            std::vector<float> w;
            for (int bin = from; bin <= to; ++bin) {
                const double rise = (bin - left) / (centre - left), fall = (right - bin) / (right - centre);
                w.push_back(float(std::max(0.0, std::min(rise, fall))));
            }
            weights.push_back(std::move(w));
        }
    }
};

struct Tables {
    MelBank mel;
    std::vector<float> window = std::vector<float>(frameLength);
    std::vector<float> dct = std::vector<float>(size_t(Features::dim * melBands));

    Tables()
    {
        for (int i = 0; i < frameLength; ++i)
            window[size_t(i)] = float(0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / (frameLength - 1)));
        for (int k = 0; k < Features::dim; ++k)
            for (int band = 0; band < melBands; ++band)
                dct[size_t(k * melBands + band)] =
                    float(std::cos(std::numbers::pi * (k + 1) * (band + 0.5) / melBands));
    }
};

// Noise is tracked per band over blocks of half a second: each block's quiet
// end, and the quietest of those within ten seconds either way, which finds a
// pause even in a long turn and follows noise that drifts.
constexpr std::size_t noiseBlock = 50;
// A block's quiet end is the value 20% of the way up its sorted band energies. For a full 50-frame
// block that is index int(0.2 × 49) = 9.
constexpr double noiseBlockShare = 0.2;
// This counts blocks either way: 20 blocks of 50 frames at 100 frames a second make ten seconds.
constexpr std::size_t noiseReach = 20;
// The quietest block lies below the noise's mean power by about this much.
constexpr float noiseBiasDb = 3.0f;
// Caps one band's rise above noise, so a single loud band cannot dominate the average in
// aboveNoiseDb.
constexpr float highestAboveNoiseDb = 30.0f;
// Bands a channel cut off (a telephone line above 3.4 kHz) hold only rounding
// noise, whose wild log values would swamp the cepstra: no band is taken for
// quieter than this below the recording's mean band energy.
constexpr double deadBandDb = -60;

void analyse(const Tables& tables, const float* samples, float* bands, float& energyDb, PowerSpectrum& spectrum)
{
    double sum = 0, square = 0;
    for (int i = 0; i < frameLength; ++i)
        sum += samples[i];
    // The frame's mean is removed first, so a DC offset affects neither the energy nor the
    // spectrum.
    const float mean = float(sum / frameLength);
    float* frame = spectrum.frame();
    // Seeding previous with the first sample makes the first pre-emphasised value 0.03 × x0 rather
    // than x0.
    float previous = samples[0] - mean;
    for (int i = 0; i < frameLength; ++i) {
        const float x = samples[i] - mean;
        square += double(x) * x;
        frame[i] = (x - 0.97f * previous) * tables.window[size_t(i)];
        previous = x;
    }
    // The 1e-12 keeps log10 finite; an all-zero frame gives −120 dB.
    energyDb = float(10.0 * std::log10(square / frameLength + 1e-12));
    const std::vector<float>& power = spectrum.compute();
    for (int band = 0; band < melBands; ++band) {
        const auto& w = tables.mel.weights[size_t(band)];
        const float* bins = power.data() + tables.mel.first[size_t(band)];
        double energy = 0;
        for (size_t j = 0; j < w.size(); ++j)
            energy += w[j] * bins[j];
        // The 1e-10 keeps every band positive, so the later logs and ratios stay finite.
        bands[band] = float(energy + 1e-10);
    }
}

// The noise power of every band at every block of frames.
std::vector<float> noiseFloor(const std::vector<float>& bands, std::size_t frames, engines::ThreadPool& pool)
{
    // Rounded up, so a short tail of frames gets its own block; zero frames give no blocks.
    const std::size_t blocks = (frames + noiseBlock - 1) / noiseBlock;
    std::vector<float> quiet(blocks * melBands);
    pool.parallelBlocks(blocks, 256, [&](size_t begin, size_t end) {
        std::vector<float> values;
        for (size_t b = begin; b < end; ++b) {
            const size_t first = b * noiseBlock, last = std::min(frames, first + noiseBlock);
            for (int band = 0; band < melBands; ++band) {
                values.clear();
                for (size_t f = first; f < last; ++f)
                    values.push_back(bands[f * melBands + size_t(band)]);
                // The index truncates toward the quiet end; a block of one frame uses that frame.
                const auto at = values.begin() + std::ptrdiff_t(noiseBlockShare * double(values.size() - 1));
                std::nth_element(values.begin(), at, values.end());
                quiet[b * melBands + size_t(band)] = *at;
            }
        }
    });
    // 3 dB is a factor of about 2, which lifts the quietest block back toward the noise's mean
    // power.
    const float bias = std::pow(10.0f, noiseBiasDb / 10);
    std::vector<float> floor(blocks * melBands);
    for (size_t b = 0; b < blocks; ++b) {
        // The window holds up to 41 blocks centred on b, clipped at the ends of the recording.
        const size_t from = b >= noiseReach ? b - noiseReach : 0, to = std::min(blocks, b + noiseReach + 1);
        for (int band = 0; band < melBands; ++band) {
            float least = quiet[from * melBands + size_t(band)];
            for (size_t n = from + 1; n < to; ++n)
                least = std::min(least, quiet[n * melBands + size_t(band)]);
            floor[b * melBands + size_t(band)] = least * bias;
        }
    }
    return floor;
}

// The energy no band is taken to fall below.
float deadBandFloor(const std::vector<float>& bands)
{
    double sum = 0;
    for (float e : bands)
        sum += e;
    // Takes the mean of every band in every frame, lowered by 60 dB (multiplied by 10^-6).
    return bands.empty() ? 0.0f : float(sum / double(bands.size()) * std::pow(10.0, deadBandDb / 10));
}

void cepstrumAndLoudness(const Tables& tables, float* bands, const float* noise, float deadFloor, float* cepstrum,
                         float& aboveNoiseDb)
{
    double above = 0;
    for (int band = 0; band < melBands; ++band) {
        // Both values are raised to the dead-band floor, so a cut-off band reads 0 dB above noise
        // instead of a random ratio of rounding noise.
        const float energy = std::max(bands[band], deadFloor), floor = std::max(noise[band], deadFloor);
        // For example, a band 100 times its floor adds 20 dB, one 10000 times its floor adds only
        // the 30 dB cap, and one below its floor adds 0.
        above += std::clamp(10.0f * std::log10(energy / floor), 0.0f, highestAboveNoiseDb);
        // Overwrites the band with its natural log in place; from here on the buffer holds logs
        // only.
        bands[band] = std::log(energy);
    }
    aboveNoiseDb = float(above / melBands);
    for (int k = 0; k < Features::dim; ++k) {
        const float* row = tables.dct.data() + size_t(k * melBands);
        float c = 0;
        for (int band = 0; band < melBands; ++band)
            c += row[band] * bands[band];
        cepstrum[k] = c;
    }
}

}

std::size_t frameCount(std::size_t sampleCount)
{
    // For example, 16000 samples give 1 + 15600 / 160 = 98 frames, and fewer than 400 samples give
    // none.
    return sampleCount < frameLength ? 0 : 1 + (sampleCount - frameLength) / frameHop;
}

double frameTime(std::size_t index)
{
    // Frame 0 counts from sample 120, its centre at 200 less half a 160-sample hop, which is
    // 0.0075 s.
    return (double(index) * frameHop + (frameLength - frameHop) / 2.0) / sampleRate;
}

Features computeFeatures(std::span<const float> samples, engines::ThreadPool& pool)
{
    // Built once on first use and only read afterwards, so every worker shares the same tables.
    static const Tables tables;
    Features features;
    features.frames = frameCount(samples.size());
    features.cepstra.resize(features.frames * Features::dim);
    features.energyDb.resize(features.frames);
    features.aboveNoiseDb.resize(features.frames);
    std::vector<float> bands(features.frames * melBands);
    // Each block keeps its own PowerSpectrum as scratch, and each frame writes only its own slice
    // of bands and energyDb.
    pool.parallelBlocks(features.frames, 4096, [&](size_t begin, size_t end) {
        PowerSpectrum spectrum;
        for (size_t i = begin; i < end; ++i)
            analyse(tables, samples.data() + i * frameHop, bands.data() + i * melBands, features.energyDb[i], spectrum);
    });
    // The floor needs every frame's bands, so it must come between the two passes.
    const std::vector<float> noise = noiseFloor(bands, features.frames, pool);
    const float deadFloor = deadBandFloor(bands);
    pool.parallelBlocks(features.frames, 4096, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            cepstrumAndLoudness(tables, bands.data() + i * melBands, noise.data() + (i / noiseBlock) * melBands,
                                deadFloor, features.cepstra.data() + i * Features::dim, features.aboveNoiseDb[i]);
    });
    return features;
}

void normaliseMean(Features& features, std::span<const std::size_t> frames)
{
    if (frames.empty())
        return;
    std::vector<double> mean(Features::dim, 0.0);
    // Indices are averaged as given, so a frame listed twice counts twice.
    for (size_t index : frames)
        for (int k = 0; k < Features::dim; ++k)
            mean[size_t(k)] += features.frame(index)[k];
    for (double& m : mean)
        m /= double(frames.size());
    // Every frame is shifted, including those outside the given set.
    for (size_t i = 0; i < features.frames; ++i)
        for (int k = 0; k < Features::dim; ++k)
            features.cepstra[i * Features::dim + size_t(k)] -= float(mean[size_t(k)]);
}

}
