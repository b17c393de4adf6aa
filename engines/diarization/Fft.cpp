/*
 * Precomputes a bit-reversal table and the N/2 forward twiddles e^(−2πik/N). transform then works
 * in place: it reorders the input and runs the iterative radix-2 butterflies, with no scaling.
 */
#include "engines/diarization/Fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace diarization {

FftPlan::FftPlan(int size) : m_size(size), m_reversed(size_t(size)), m_twiddles(size_t(size / 2))
{
    int bits = 0;
    // bits = log2(size); for size 8 it is 3, so index 1 (001) maps to 4 (100).
    while ((1 << bits) < size)
        ++bits;
    for (int i = 0; i < size; ++i) {
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            reversed |= ((i >> b) & 1) << (bits - 1 - b);
        m_reversed[size_t(i)] = reversed;
    }
    for (int k = 0; k < size / 2; ++k) {
        const double angle = -2.0 * std::numbers::pi * k / size;
        m_twiddles[size_t(k)] = {float(std::cos(angle)), float(std::sin(angle))};
    }
}

void FftPlan::transform(std::vector<std::complex<float>>& data) const
{
    for (int i = 0; i < m_size; ++i) {
        const int j = m_reversed[size_t(i)];
        // Swapping only when i < j exchanges each pair once; a second swap would undo the first.
        if (i < j)
            std::swap(data[size_t(i)], data[size_t(j)]);
    }
    for (int length = 2; length <= m_size; length *= 2) {
        const int half = length / 2;
        // A stage of length L uses every (N/L)th twiddle. For N = 8, the length-2 stage uses only
        // index 0 and the length-8 stage uses 0..3.
        const int stride = m_size / length;
        for (int start = 0; start < m_size; start += length) {
            for (int k = 0; k < half; ++k) {
                const auto odd = data[size_t(start + k + half)] * m_twiddles[size_t(k * stride)];
                const auto even = data[size_t(start + k)];
                data[size_t(start + k)] = even + odd;
                data[size_t(start + k + half)] = even - odd;
            }
        }
    }
}

}
