#include "engines/diarization/OccupancyEmbedder.h"

#include "engines/diarization/Parallel.h"

#include <algorithm>
#include <cmath>

namespace diarization {
namespace {

// Measured on generated conversations: pieces of one voice mostly lie below
// 1.1 apart, pieces of two voices above 1.3.
constexpr double threshold = 1.3;

// Frames barely above the noise say more about the noise than the voice.
float clearness(float aboveNoiseDb)
{
    return std::clamp((aboveNoiseDb - 4.0f) / 8.0f, 0.05f, 1.0f);
}

}

Embeddings OccupancyEmbedder::embed(const Features& features, const FrameRanges& pieces, int threads) const
{
    Embeddings embeddings;
    embeddings.dim = std::size_t(m_components);
    embeddings.values.assign(pieces.size() * embeddings.dim, 0.0f);
    parallelBlocks(threads, pieces.size(), 256, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            float* row = embeddings.values.data() + i * embeddings.dim;
            for (std::size_t f = pieces[i].begin; f < pieces[i].end; ++f) {
                const float weight = clearness(features.aboveNoiseDb[f]);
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
