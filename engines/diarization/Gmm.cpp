/*
 * Fits a diagonal-covariance Gaussian mixture to speech frames and scores frames against it.
 * trainBackgroundModel thins the speech, seeds means from evenly spaced frames, and runs k-means
 * rounds and then EM rounds. Each round sums per-component statistics in parallel and applies them
 * through update, which calls refresh. refresh derives the inverses, log scales and
 * dimension-major copies that every scoring method reads, so it must follow any change to weights,
 * means or variances. findTopComponents keeps each speech frame's best components and posteriors,
 * Statistics sums those, and adaptedMeans pulls the means toward the sums.
 */
#include "engines/diarization/Gmm.h"

#include "engines/diarization/Diarizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace diarization {
namespace {

// At most about this many frames train the model; longer speech is thinned to fit.
constexpr std::size_t largestTrainingSet = 40000;
constexpr int kMeansRounds = 6;
constexpr int emRounds = 8;
constexpr std::size_t block = 2048;
// The most components a background model may have.
constexpr int largestComponents = 256;

std::vector<std::size_t> trainingFrames(const FrameRanges& speech)
{
    std::vector<std::size_t> frames;
    std::size_t total = 0;
    for (const FrameRange& r : speech)
        total += r.length();
    // Keeps every step-th speech frame, counting across ranges. For example, 100000 frames give
    // step 3 and 33334 kept frames; no speech gives step 1 and no frames.
    const std::size_t step = std::max<std::size_t>(1, (total + largestTrainingSet - 1) / largestTrainingSet);
    std::size_t position = 0;
    for (const FrameRange& r : speech)
        for (std::size_t i = r.begin; i < r.end; ++i, ++position)
            if (position % step == 0)
                frames.push_back(i);
    return frames;
}

// Per-block sums, added up in block order so that the thread count cannot
// change the rounding.
struct Sums {
    // Zeroth-, first- and second-moment sums per component; first and second are component-major,
    // with dim entries per component.
    std::vector<double> count, first, second;
    explicit Sums(int components)
        : count(std::size_t(components)), first(std::size_t(components) * Gmm::dim),
          second(std::size_t(components) * Gmm::dim) {}
    void add(int c, const float* x, double weight)
    {
        count[std::size_t(c)] += weight;
        for (int k = 0; k < Gmm::dim; ++k) {
            first[std::size_t(c * Gmm::dim + k)] += weight * x[k];
            second[std::size_t(c * Gmm::dim + k)] += weight * double(x[k]) * x[k];
        }
    }
    void add(const Sums& other)
    {
        for (std::size_t i = 0; i < count.size(); ++i)
            count[i] += other.count[i];
        for (std::size_t i = 0; i < first.size(); ++i) {
            first[i] += other.first[i];
            second[i] += other.second[i];
        }
    }
};

template <typename Accumulate>
Sums accumulate(const std::vector<std::size_t>& frames, int components, engines::ThreadPool& pool, Accumulate&& perFrame)
{
    const std::size_t blocks = (frames.size() + block - 1) / block;
    std::vector<Sums> partial(blocks, Sums(components));
    pool.parallelBlocks(frames.size(), block, [&](std::size_t begin, std::size_t end) {
        // Each range the pool hands out is indexed by begin / block, so it must start on a block
        // boundary and stay within one block; each block then writes only its own Sums.
        Sums& sums = partial[begin / block];
        for (std::size_t i = begin; i < end; ++i)
            perFrame(frames[i], sums);
    });
    Sums total(components);
    // Summed serially in block order, so the rounding is the same for any thread count.
    for (const Sums& s : partial)
        total.add(s);
    return total;
}

void update(Gmm& model, const Sums& sums, const std::vector<double>& floor)
{
    double all = 0;
    for (double c : sums.count)
        all += c;
    for (int c = 0; c < model.components; ++c) {
        const double n = sums.count[std::size_t(c)];
        if (n < 1e-3)
            continue;  // keeps its old place rather than collapse
        // A weight is n over the total soft count, floored at 1e-5 and not renormalised
        // afterwards; a skipped component keeps its old weight.
        model.weights[std::size_t(c)] = float(std::max(n / all, 1e-5));
        for (int k = 0; k < Gmm::dim; ++k) {
            const std::size_t at = std::size_t(c * Gmm::dim + k);
            const double mean = sums.first[at] / n;
            model.means[at] = float(mean);
            // Variance is E[x²] − mean², floored at 1% of the global variance of that dimension,
            // so a component fitted to near-identical frames cannot collapse to a spike.
            model.variances[at] = float(std::max(sums.second[at] / n - mean * mean, floor[std::size_t(k)]));
        }
    }
    model.refresh();
}

}

float Gmm::logLikelihood(int component, const float* x, const float* mean) const
{
    // Scores against a caller-given mean, such as an adapted one, with this component's variances
    // and log scale.
    const float* inverse = m_inverse.data() + std::size_t(component) * dim;
    float distance = 0;
    for (int k = 0; k < dim; ++k) {
        const float d = x[k] - mean[k];
        distance += d * d * inverse[k];
    }
    // Computes log weight − ½ Σ log(2π var) − ½ Σ (x−μ)²/var, the weighted diagonal Gaussian log
    // density.
    return m_logScale[std::size_t(component)] - 0.5f * distance;
}

void Gmm::logLikelihoods(const float* x, float* scores) const
{
    const std::size_t count = std::size_t(components);
    std::fill(scores, scores + count, 0.0f);
    // Loops dimension-major so that, for each k, all components are read contiguously; the totals
    // equal logLikelihood per component.
    for (int k = 0; k < dim; ++k) {
        const float* mean = m_meansByDim.data() + std::size_t(k) * count;
        const float* inverse = m_inverseByDim.data() + std::size_t(k) * count;
        for (std::size_t c = 0; c < count; ++c) {
            const float d = x[k] - mean[c];
            scores[c] += d * d * inverse[c];
        }
    }
    for (std::size_t c = 0; c < count; ++c)
        scores[c] = m_logScale[c] - 0.5f * scores[c];
}

void Gmm::squaredDistances(const float* x, float* distances) const
{
    const std::size_t count = std::size_t(components);
    std::fill(distances, distances + count, 0.0f);
    for (int k = 0; k < dim; ++k) {
        const float* mean = m_meansByDim.data() + std::size_t(k) * count;
        for (std::size_t c = 0; c < count; ++c) {
            const float d = x[k] - mean[c];
            // Plain Euclidean distance with no variances or weights, as the k-means assignment
            // uses.
            distances[c] += d * d;
        }
    }
}

void Gmm::refresh()
{
    const std::size_t count = std::size_t(components);
    m_logScale.assign(count, 0);
    m_inverse.assign(variances.size(), 0);
    m_meansByDim.assign(means.size(), 0);
    m_inverseByDim.assign(variances.size(), 0);
    for (int c = 0; c < components; ++c) {
        double logDet = 0;
        for (int k = 0; k < dim; ++k) {
            const std::size_t at = std::size_t(c * dim + k);
            logDet += std::log(2 * std::numbers::pi * variances[at]);
            m_inverse[at] = 1.0f / variances[at];
            m_meansByDim[std::size_t(k) * count + std::size_t(c)] = means[at];
            m_inverseByDim[std::size_t(k) * count + std::size_t(c)] = m_inverse[at];
        }
        // Cached per component, so scoring only has to add the distance term.
        m_logScale[std::size_t(c)] = float(std::log(weights[std::size_t(c)]) - 0.5 * logDet);
    }
}

Gmm trainBackgroundModel(const Features& features, const FrameRanges& speech, int components, engines::ThreadPool& pool,
                         std::stop_token stop)
{
    // The clamp keeps the fixed 256-entry stack arrays in the training lambdas large enough.
    components = std::clamp(components, 1, largestComponents);
    const std::vector<std::size_t> frames = trainingFrames(speech);
    Gmm model;
    model.components = components;
    model.weights.assign(std::size_t(components), 1.0f / float(components));
    model.means.assign(std::size_t(components) * Gmm::dim, 0);
    model.variances.assign(std::size_t(components) * Gmm::dim, 1);

    // Global spread: the starting variances and, scaled down, their floor.
    std::vector<double> mean(Gmm::dim), variance(Gmm::dim), floor(Gmm::dim, 1e-4);
    for (std::size_t f : frames)
        for (int k = 0; k < Gmm::dim; ++k) {
            mean[std::size_t(k)] += features.frame(f)[k];
            variance[std::size_t(k)] += double(features.frame(f)[k]) * features.frame(f)[k];
        }
    // With no speech, the model keeps zero means, unit variances and equal weights.
    if (frames.empty()) {
        model.refresh();
        return model;
    }
    for (int k = 0; k < Gmm::dim; ++k) {
        const std::size_t kk = std::size_t(k);
        mean[kk] /= double(frames.size());
        // Floored at 1e-4, so a constant dimension still gets a positive variance and floor.
        variance[kk] = std::max(variance[kk] / double(frames.size()) - mean[kk] * mean[kk], 1e-4);
        floor[kk] = 0.01 * variance[kk];
    }
    for (int c = 0; c < components; ++c) {
        // Seeds are spread evenly over the training frames; for example, 1000 frames and 4
        // components seed from frames 0, 250, 500 and 750.
        const float* x = features.frame(frames[frames.size() * std::size_t(c) / std::size_t(components)]);
        for (int k = 0; k < Gmm::dim; ++k) {
            model.means[std::size_t(c * Gmm::dim + k)] = x[k];
            model.variances[std::size_t(c * Gmm::dim + k)] = float(variance[std::size_t(k)]);
        }
    }
    model.refresh();

    const auto checkStop = [&stop] {
        if (stop.stop_requested())
            throw Cancelled();
    };
    for (int round = 0; round < kMeansRounds; ++round) {
        // Stop is checked before each round, never during one.
        checkStop();
        const Sums sums = accumulate(frames, components, pool, [&](std::size_t f, Sums& s) {
            const float* x = features.frame(f);
            float distances[largestComponents];
            model.squaredDistances(x, distances);
            int best = 0;
            float bestDistance = std::numeric_limits<float>::max();
            for (int c = 0; c < components; ++c)
                if (distances[c] < bestDistance) {
                    bestDistance = distances[c];
                    best = c;
                }
            s.add(best, x, 1.0);
        });
        update(model, sums, floor);
    }
    for (int round = 0; round < emRounds; ++round) {
        checkStop();
        const Sums sums = accumulate(frames, components, pool, [&](std::size_t f, Sums& s) {
            const float* x = features.frame(f);
            float scores[largestComponents];
            model.logLikelihoods(x, scores);
            const float top = *std::max_element(scores, scores + components);
            double likelihood[largestComponents];
            double total = 0;
            for (int c = 0; c < components; ++c) {
                // Subtracting the best score before exp keeps the largest term at 1 and avoids
                // underflow.
                likelihood[c] = std::exp(double(scores[c] - top));
                total += likelihood[c];
            }
            for (int c = 0; c < components; ++c) {
                const double posterior = likelihood[c] / total;
                // Posteriors of 1e-4 or less are dropped; the rest are not renormalised.
                if (posterior > 1e-4)
                    s.add(c, x, posterior);
            }
        });
        update(model, sums, floor);
    }
    return model;
}

TopComponents findTopComponents(const Gmm& model, const Features& features, const FrameRanges& speech, engines::ThreadPool& pool)
{
    TopComponents top;
    // Frames outside speech keep zeroed entries.
    top.index.assign(features.frames, {});
    top.posterior.assign(features.frames, {});
    // Work is split by range, so each frame is written only by the thread handling the range that
    // holds it.
    pool.parallelBlocks(speech.size(), 16, [&](std::size_t begin, std::size_t end) {
        std::vector<float> scores(std::size_t(model.components));
        std::vector<double> likelihood(std::size_t(model.components));
        std::vector<int> order(std::size_t(model.components));
        for (std::size_t r = begin; r < end; ++r) {
            for (std::size_t f = speech[r].begin; f < speech[r].end; ++f) {
                const float* x = features.frame(f);
                model.logLikelihoods(x, scores.data());
                for (int c = 0; c < model.components; ++c)
                    order[std::size_t(c)] = c;
                // Ties go to the lower index, so the order is deterministic.
                std::partial_sort(order.begin(), order.begin() + TopComponents::count, order.end(),
                                  [&](int a, int b) { return scores[std::size_t(a)] > scores[std::size_t(b)] || (scores[std::size_t(a)] == scores[std::size_t(b)] && a < b); });
                const float best = scores[std::size_t(order[0])];
                double total = 0;
                for (int c = 0; c < model.components; ++c) {
                    likelihood[std::size_t(c)] = std::exp(double(scores[std::size_t(c)] - best));
                    total += likelihood[std::size_t(c)];
                }
                for (int j = 0; j < TopComponents::count; ++j) {
                    top.index[f][std::size_t(j)] = order[std::size_t(j)];
                    // Posteriors are normalised over all components, so the kept ones may sum to
                    // less than 1.
                    top.posterior[f][std::size_t(j)] = float(likelihood[std::size_t(order[std::size_t(j)])] / total);
                }
            }
        }
    });
    return top;
}

void Statistics::add(const Features& features, const TopComponents& top, const FrameRange& range)
{
    for (std::size_t f = range.begin; f < range.end; ++f) {
        const float* x = features.frame(f);
        for (int j = 0; j < TopComponents::count; ++j) {
            // Only a frame's top components receive its posterior; occupancy and first must
            // already hold entries for every component.
            const int c = top.index[f][std::size_t(j)];
            const double g = top.posterior[f][std::size_t(j)];
            occupancy[std::size_t(c)] += g;
            for (int k = 0; k < Gmm::dim; ++k)
                first[std::size_t(c * Gmm::dim + k)] += g * x[k];
        }
    }
}

double Statistics::frames() const
{
    // Returns the soft frame count: the frames added, less any posterior that fell outside the top
    // components.
    double total = 0;
    for (double n : occupancy)
        total += n;
    return total;
}

std::vector<float> adaptedMeans(const Gmm& model, const Statistics& statistics, double relevance)
{
    std::vector<float> means(model.means);
    for (int c = 0; c < model.components; ++c) {
        const double n = statistics.occupancy[std::size_t(c)];
        for (int k = 0; k < Gmm::dim; ++k) {
            const std::size_t at = std::size_t(c * Gmm::dim + k);
            // MAP mean (F + r·μ)/(n + r): with no data the model mean stays, and n = r lands
            // halfway. For example, r = 16, n = 16, data mean 2 and prior 0 give (32 + 0)/32 = 1.
            means[at] = float((statistics.first[at] + relevance * model.means[at]) / (n + relevance));
        }
    }
    return means;
}


}
