#pragma once

#include <complex>
#include <vector>

namespace diarization {

// In-place radix-2 FFT of one fixed power-of-two size. Immutable after
// construction, so one plan serves every thread.
class FftPlan {
public:
    explicit FftPlan(int size);
    int size() const { return m_size; }
    void transform(std::vector<std::complex<float>>& data) const;

private:
    int m_size;
    std::vector<int> m_reversed;
    std::vector<std::complex<float>> m_twiddles;
};

}
