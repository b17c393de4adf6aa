#include "engines/diarization/PowerSpectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <new>

namespace diarization {
namespace {

// FFTW's planner is not thread-safe, its execution is: the plan is made once.
// Estimated rather than measured, so every run picks the same algorithm and
// gives the same bits; all buffers come from fftwf_malloc, so the alignment
// the plan assumed always holds.
fftwf_plan sharedPlan()
{
    static const fftwf_plan plan = [] {
        float* in = fftwf_alloc_real(PowerSpectrum::size);
        fftwf_complex* out = fftwf_alloc_complex(PowerSpectrum::bins);
        const fftwf_plan made = fftwf_plan_dft_r2c_1d(PowerSpectrum::size, in, out, FFTW_ESTIMATE);
        fftwf_free(in);
        fftwf_free(out);
        return made;
    }();
    return plan;
}

}

PowerSpectrum::PowerSpectrum()
    : m_frame(fftwf_alloc_real(size)), m_spectrum(fftwf_alloc_complex(bins)), m_power(bins)
{
    if (!m_frame || !m_spectrum || !sharedPlan()) {
        fftwf_free(m_frame);
        fftwf_free(m_spectrum);
        throw std::bad_alloc();
    }
    std::fill(m_frame, m_frame + size, 0.0f);
}

PowerSpectrum::~PowerSpectrum()
{
    fftwf_free(m_frame);
    fftwf_free(m_spectrum);
}

const std::vector<float>& PowerSpectrum::compute()
{
    auto* spectrum = static_cast<fftwf_complex*>(m_spectrum);
    fftwf_execute_dft_r2c(sharedPlan(), m_frame, spectrum);
    for (int k = 0; k < bins; ++k)
        m_power[std::size_t(k)] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
    return m_power;
}

}
