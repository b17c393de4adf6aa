#include "engines/diarization/Clustering.h"

#include "engines/diarization/Parallel.h"

#include <algorithm>
#include <limits>
#include <span>

namespace diarization {
namespace {

constexpr float unreachable = std::numeric_limits<float>::max();

class Grouping {
public:
    Grouping(const Embeddings& embeddings, const SegmentEmbedder& embedder, int threads)
        : m_embedder(embedder), m_count(embeddings.count()), m_dim(embeddings.dim), m_sums(embeddings.values),
          m_points(m_sums.size()), m_distance(m_count * m_count), m_active(m_count, true), m_nearest(m_count, 0),
          m_nearestDistance(m_count, unreachable), m_parent(m_count)
    {
        for (std::size_t i = 0; i < m_count; ++i) {
            m_parent[i] = i;
            place(i);
        }
        parallelBlocks(threads, m_count, 64, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                for (std::size_t j = 0; j < m_count; ++j)
                    m_distance[i * m_count + j] = between(i, j);
        });
        for (std::size_t i = 0; i < m_count; ++i)
            findNearest(i);
    }

    std::size_t count() const { return m_count; }

    // The closest two active groups; false when fewer than two remain.
    bool closest(std::size_t& a, std::size_t& b, float& distance) const
    {
        distance = unreachable;
        for (std::size_t i = 0; i < m_count; ++i)
            if (m_active[i] && m_nearestDistance[i] < distance) {
                distance = m_nearestDistance[i];
                a = i;
            }
        if (distance == unreachable)
            return false;
        b = m_nearest[a];
        return true;
    }

    void merge(std::size_t a, std::size_t b)
    {
        if (b < a)
            std::swap(a, b);
        m_active[b] = false;
        m_parent[b] = a;
        for (std::size_t k = 0; k < m_dim; ++k)
            m_sums[a * m_dim + k] += m_sums[b * m_dim + k];
        place(a);
        for (std::size_t k = 0; k < m_count; ++k) {
            if (!m_active[k] || k == a)
                continue;
            const float d = between(a, k);
            m_distance[a * m_count + k] = d;
            m_distance[k * m_count + a] = d;
        }
        findNearest(a);
        for (std::size_t k = 0; k < m_count; ++k) {
            if (!m_active[k] || k == a)
                continue;
            const float d = m_distance[k * m_count + a];
            if (m_nearest[k] == a || m_nearest[k] == b)
                findNearest(k);
            else if (d < m_nearestDistance[k] || (d == m_nearestDistance[k] && a < m_nearest[k])) {
                m_nearest[k] = a;
                m_nearestDistance[k] = d;
            }
        }
    }

    std::size_t root(std::size_t i) const
    {
        while (m_parent[i] != i)
            i = m_parent[i];
        return i;
    }

private:
    void place(std::size_t i)
    {
        m_embedder.place(std::span<const float>(m_sums.data() + i * m_dim, m_dim),
                         std::span<float>(m_points.data() + i * m_dim, m_dim));
    }

    float between(std::size_t i, std::size_t j) const
    {
        const float* a = m_points.data() + i * m_dim;
        const float* b = m_points.data() + j * m_dim;
        double d = 0;
        for (std::size_t k = 0; k < m_dim; ++k)
            d += double(a[k] - b[k]) * (a[k] - b[k]);
        return float(d);
    }

    void findNearest(std::size_t i)
    {
        m_nearestDistance[i] = unreachable;
        for (std::size_t k = 0; k < m_count; ++k)
            if (k != i && m_active[k] && m_distance[i * m_count + k] < m_nearestDistance[i]) {
                m_nearestDistance[i] = m_distance[i * m_count + k];
                m_nearest[i] = k;
            }
    }

    const SegmentEmbedder& m_embedder;
    std::size_t m_count;
    std::size_t m_dim;
    std::vector<float> m_sums;
    std::vector<float> m_points;
    std::vector<float> m_distance;
    std::vector<bool> m_active;
    std::vector<std::size_t> m_nearest;
    std::vector<float> m_nearestDistance;
    std::vector<std::size_t> m_parent;
};

}

std::vector<int> clusterPieces(const Embeddings& embeddings, const SegmentEmbedder& embedder, int maxClusters,
                               int threads)
{
    Grouping grouping(embeddings, embedder, threads);
    const double threshold = embedder.sameSpeakerDistance();
    std::size_t groups = grouping.count();
    std::size_t a = 0, b = 0;
    float distance = 0;
    while (groups > 1 && grouping.closest(a, b, distance)
           && (distance < threshold || groups > std::size_t(std::max(maxClusters, 1)))) {
        grouping.merge(a, b);
        --groups;
    }
    std::vector<int> cluster(grouping.count(), -1);
    std::vector<int> number(grouping.count(), -1);
    int next = 0;
    for (std::size_t i = 0; i < grouping.count(); ++i) {
        const std::size_t r = grouping.root(i);
        if (number[r] < 0)
            number[r] = next++;
        cluster[i] = number[r];
    }
    return cluster;
}

}
