#pragma once

#include <vector>

namespace diarization {

// Power spectrum of one real frame, zero-padded to 512 points, through FFTW.
// One instance per thread: each owns its buffers, all share one plan.
class PowerSpectrum {
public:
    static constexpr int size = 512;
    static constexpr int bins = size / 2 + 1;

    PowerSpectrum();
    ~PowerSpectrum();
    PowerSpectrum(const PowerSpectrum&) = delete;
    PowerSpectrum& operator=(const PowerSpectrum&) = delete;

    // Fill the first values (the rest stays zero), then compute.
    float* frame() { return m_frame; }
    // |X[k]|² for k = 0 … size/2.
    const std::vector<float>& compute();

private:
    float* m_frame;
    void* m_spectrum;
    std::vector<float> m_power;
};

}
