/*
 * Turns 16 kHz samples into a normalised log-mel spectrogram. Frames every hopLength samples are
 * taken from a signal with zeros appended and reflected at both ends. Each frame is multiplied by
 * a cached Hann-windowed DFT basis, its power is taken, and a second BLAS product maps it onto
 * triangular mel filters. Values are then log10-scaled, clamped to 8 below the peak and rescaled.
 * The result is stored bins-major, and melWindow copies a zero-padded window of frames out of it.
 */
#include "engines/whisper/Mel.h"

#include "engines/whisper/Kernels.h"
#include "engines/whisper/Whisper.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace whisper {
namespace {

// The scale is linear at 200/3 Hz per mel below 1000 Hz, which is 15 mel, and logarithmic above it
// with 27 mels per factor of 6.4. So 6400 Hz maps to 42; melToHz is the inverse.
double hzToMel(double hz)
{
    constexpr double linearStep = 200.0 / 3.0;
    if (hz < 1000.0) return hz / linearStep;
    return 15.0 + std::log(hz / 1000.0) / (std::log(6.4) / 27.0);
}

double melToHz(double mel)
{
    constexpr double linearStep = 200.0 / 3.0;
    if (mel < 15.0) return mel * linearStep;
    return 1000.0 * std::exp(std::log(6.4) / 27.0 * (mel - 15.0));
}

// Hann-windowed cos and -sin rows of the DFT, interleaved: [fftSize, 2 * frequencyBins].
std::vector<float> windowedDftBasis()
{
    std::vector<float> basis(static_cast<std::size_t>(fftSize) * 2 * frequencyBins);
    for (int n = 0; n < fftSize; ++n) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / fftSize);
        for (int k = 0; k < frequencyBins; ++k) {
            // Reducing n·k modulo fftSize before scaling keeps the angle below 2π, so cos and sin
            // stay precise even when n·k is large.
            const double angle = 2.0 * std::numbers::pi * ((static_cast<long>(n) * k) % fftSize) / fftSize;
            basis[(static_cast<std::size_t>(n) * frequencyBins + k) * 2] = static_cast<float>(window * std::cos(angle));
            basis[(static_cast<std::size_t>(n) * frequencyBins + k) * 2 + 1] = static_cast<float>(-window * std::sin(angle));
        }
    }
    return basis;
}

}

std::vector<float> melFilterbank(int bins)
{
    std::vector<double> points(bins + 2);
    const double top = hzToMel(8000.0);
    // bins+2 edges are spaced evenly in mel from 0 Hz to 8000 Hz. Filter m rises from points[m],
    // peaks at points[m+1] and falls back to zero at points[m+2].
    for (int i = 0; i < bins + 2; ++i) points[i] = melToHz(top * i / (bins + 1));
    std::vector<float> filters(static_cast<std::size_t>(bins) * frequencyBins);
    for (int m = 0; m < bins; ++m) {
        // Dividing by the filter's width in Hz gives wide high filters the same total weight as
        // narrow low ones.
        const double norm = 2.0 / (points[m + 2] - points[m]);
        for (int k = 0; k < frequencyBins; ++k) {
            const double hz = k * 16000.0 / fftSize;
            const double lower = (hz - points[m]) / (points[m + 1] - points[m]);
            const double upper = (points[m + 2] - hz) / (points[m + 2] - points[m + 1]);
            // The smaller of the rising and falling slopes, floored at 0, forms the triangle; bins
            // outside it get 0.
            filters[static_cast<std::size_t>(m) * frequencyBins + k] =
                static_cast<float>(std::max(0.0, std::min(lower, upper)) * norm);
        }
    }
    return filters;
}

LogMel logMel(std::span<const float> samples, int bins, ThreadPool& pool, long trailingZeros)
{
    constexpr long pad = fftSize / 2;
    const auto stored = static_cast<long>(samples.size());
    const long length = stored + trailingZeros;
    // A single reflection lands inside the signal only when its length exceeds pad; index -pad,
    // for example, maps to pad.
    if (length <= pad)
        throw Error("Too little audio for a spectrogram");
    // The signal with its zeros appended, reflected at both ends, read in place:
    // a long meeting's samples are never copied.
    const auto sample = [&](long i) {
        i -= pad;
        if (i < 0)
            i = -i;
        else if (i >= length)
            i = 2 * (length - 1) - i;
        // For example, index -1 mirrors to 1 and index length mirrors to length-2, leaving out the
        // edge sample. Indices at or past stored fall in the appended zeros.
        return i < stored ? samples[static_cast<std::size_t>(i)] : 0.0f;
    };

    LogMel mel;
    mel.bins = bins;
    mel.frames = static_cast<int>(length / hopLength);
    mel.values.assign(static_cast<std::size_t>(bins) * mel.frames, 0.0f);
    // The basis does not depend on the input, so it is built once on the first call and shared by
    // every later call.
    static const std::vector<float> basis = windowedDftBasis();
    const std::vector<float> filters = melFilterbank(bins);

    kernels::useSingleThreadedBlas();
    // Each task handles 500 frames. Its thread_local buffers are sized for a full chunk and reused
    // by later tasks on the same thread.
    constexpr int chunk = 500;
    pool.parallelFor((mel.frames + chunk - 1) / chunk, [&](int index) {
        thread_local std::vector<float> frames, spectrum, power;
        frames.resize(static_cast<std::size_t>(chunk) * fftSize);
        spectrum.resize(static_cast<std::size_t>(chunk) * 2 * frequencyBins);
        power.resize(static_cast<std::size_t>(chunk) * frequencyBins);
        const int first = index * chunk;
        const int count = std::min(chunk, mel.frames - first);
        for (int t = 0; t < count; ++t) {
            const long start = static_cast<long>(first + t) * hopLength;  // in the reflected signal
            float* frame = frames.data() + static_cast<std::size_t>(t) * fftSize;
            // A frame that lies wholly within the stored samples is copied directly; frames that
            // touch the reflected ends or the zeros go through sample().
            if (start >= pad && start - pad + fftSize <= stored)
                std::copy_n(samples.begin() + (start - pad), fftSize, frame);
            else
                for (int n = 0; n < fftSize; ++n)
                    frame[n] = sample(start + n);
        }
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, count, 2 * frequencyBins, fftSize, 1.0f,
                    frames.data(), fftSize, basis.data(), 2 * frequencyBins, 0.0f, spectrum.data(),
                    2 * frequencyBins);
        for (std::size_t i = 0; i < static_cast<std::size_t>(count) * frequencyBins; ++i)
            power[i] = spectrum[2 * i] * spectrum[2 * i] + spectrum[2 * i + 1] * spectrum[2 * i + 1];
        // The result is filters × powerᵀ, written at column first with row stride mel.frames. Each
        // task therefore fills only its own columns of the bins-major output, and no two tasks
        // write the same values.
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, bins, count, frequencyBins, 1.0f, filters.data(),
                    frequencyBins, power.data(), frequencyBins, 0.0f, mel.values.data() + first, mel.frames);
    });

    pool.parallelRanges(mel.values.size(), 4096, [&](std::size_t begin, std::size_t end) {
        // The 1e-10 floor keeps log10 finite, at -10 or above.
        for (std::size_t i = begin; i < end; ++i) mel.values[i] = std::log10(std::max(mel.values[i], 1e-10f));
    });
    const float peak = *std::max_element(mel.values.begin(), mel.values.end());
    // Example: with a peak of 2, values are floored at -6, so every result lies in [-0.5, 1.5].
    for (float& v : mel.values) v = (std::max(v, peak - 8.0f) + 4.0f) / 4.0f;
    return mel;
}

void melWindow(const LogMel& mel, int start, int count, std::vector<float>& out)
{
    out.assign(static_cast<std::size_t>(mel.bins) * windowFrames, 0.0f);
    // Frames past the end stay zero. For example, with 1000 frames, start 900 and count 3000, only
    // 100 frames are copied.
    count = std::clamp(std::min(count, mel.frames - start), 0, windowFrames);
    for (int b = 0; b < mel.bins; ++b)
        std::copy_n(mel.values.begin() + static_cast<std::size_t>(b) * mel.frames + start, count,
                                out.begin() + static_cast<std::size_t>(b) * windowFrames);
}

}
