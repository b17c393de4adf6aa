#include "engines/diarization/OccupancyEmbedder.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace diarization {
namespace {

// Measured on generated conversations: pieces of one voice mostly lie below
// 1.1 apart, pieces of two voices above 1.3.
constexpr double threshold = 1.3;

// Frames barely above the noise say more about the noise than the voice. How
// far is "barely" follows how far the recording's speech rises at all: in a
// loud room every word sits closer to the noise.
struct Clearness {
    float from;
    float span;

    explicit Clearness(const Features& features)
    {
        std::vector<float> above(features.aboveNoiseDb);
        float loudest = 0;
        if (!above.empty()) {
            const auto at = above.begin() + std::ptrdiff_t(0.99 * double(above.size() - 1));
            std::nth_element(above.begin(), at, above.end());
            loudest = *at;
        }
        from = std::clamp(0.25f * loudest, 4.0f, 6.0f);
        span = std::clamp(0.5f * loudest, 8.0f, 12.0f);
    }

    float weight(float aboveNoiseDb) const { return std::clamp((aboveNoiseDb - from) / span, 0.02f, 1.0f); }
};

}

Embeddings OccupancyEmbedder::embed(const Features& features, const FrameRanges& pieces, engines::ThreadPool& pool) const
{
    Embeddings embeddings;
    embeddings.dim = std::size_t(m_components);
    embeddings.values.assign(pieces.size() * embeddings.dim, 0.0f);
    const Clearness clearness(features);
    pool.parallelBlocks(pieces.size(), 256, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            float* row = embeddings.values.data() + i * embeddings.dim;
            for (std::size_t f = pieces[i].begin; f < pieces[i].end; ++f) {
                const float weight = clearness.weight(features.aboveNoiseDb[f]);
                for (int j = 0; j < TopComponents::count; ++j)
                    row[m_top.index[f][std::size_t(j)]] += weight * m_top.posterior[f][std::size_t(j)];
            }
        }
    });
    return embeddings;
}

void OccupancyEmbedder::place(std::span<const float> sum, std::span<float> point) const
{
    double total = 0;
    for (float v : sum)
        total += v;
    for (std::size_t k = 0; k < sum.size(); ++k)
        point[k] = total > 0 ? float(std::sqrt(sum[k] / total)) : 0.0f;
}

double OccupancyEmbedder::sameSpeakerDistance() const
{
    return threshold;
}

}
