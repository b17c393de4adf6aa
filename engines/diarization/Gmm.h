#pragma once

#include "engines/common/ThreadPool.h"
#include "engines/diarization/Features.h"
#include "engines/diarization/FrameRange.h"

#include <array>
#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

namespace diarization {

// A Gaussian mixture with diagonal covariances over cepstra.
struct Gmm {
    static constexpr int dim = Features::dim;
    int components = 0;
    std::vector<float> weights;    // components
    std::vector<float> means;      // components × dim
    std::vector<float> variances;  // components × dim

    // log w + log N(x; mean, variance) of one component, with any mean of that
    // component (speaker models share the weights and variances).
    float logLikelihood(int component, const float* x, const float* mean) const;
    // The same for every component with its own mean, into `scores`
    // (`components` long); the same bits as one call per component.
    void logLikelihoods(const float* x, float* scores) const;
    // Squared distance from x to every component's mean, into `distances`.
    void squaredDistances(const float* x, float* distances) const;
    // Call after changing the parameters, before scoring.
    void refresh();

private:
    std::vector<float> m_logScale;  // log w − ½ Σ log 2πσ²
    std::vector<float> m_inverse;   // 1/σ²
    // dim × components: one dimension of every component side by side, so that
    // scoring runs across components in vector lanes, each summing its
    // dimensions in the same order as logLikelihood().
    std::vector<float> m_meansByDim;
    std::vector<float> m_inverseByDim;
};

// A background model of this recording's own speech: k-means, then EM.
// Deterministic: seeded from evenly spaced frames, reduced in a fixed order.
// Throws Cancelled before a round once `stop` is requested: the rounds over a
// long meeting are the diarizer's longest stretch.
Gmm trainBackgroundModel(const Features& features, const FrameRanges& speech, int components, engines::ThreadPool& pool,
                         std::stop_token stop = {});

// The few components that explain each frame best, with their posteriors.
struct TopComponents {
    static constexpr int count = 5;
    std::vector<std::array<std::int32_t, count>> index;  // per frame
    std::vector<std::array<float, count>> posterior;     // per frame, summing to 1
};
TopComponents findTopComponents(const Gmm& model, const Features& features, const FrameRanges& speech, engines::ThreadPool& pool);

// Zeroth- and first-order statistics of some frames against the background model.
struct Statistics {
    std::vector<double> occupancy;  // components
    std::vector<double> first;      // components × dim

    explicit Statistics(int components = 0)
        : occupancy(std::size_t(components)), first(std::size_t(components) * Gmm::dim) {}
    void add(const Features& features, const TopComponents& top, const FrameRange& range);
    double frames() const;
};

// Means moved towards the statistics (MAP with relevance factor `relevance`).
std::vector<float> adaptedMeans(const Gmm& model, const Statistics& statistics, double relevance);

}
