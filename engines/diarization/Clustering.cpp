#include "engines/diarization/Clustering.h"

#include "engines/diarization/ClusterMembers.h"
#include "engines/diarization/TurnTaking.h"

#include <algorithm>
#include <limits>
#include <span>

namespace diarization {
namespace {

constexpr float unreachable = std::numeric_limits<float>::max();
// Pieces clustered in one table; about 25 minutes of speech.
constexpr std::size_t largestGrouping = 2000;
// A cluster is tried for two voices when it holds this many pieces or more,
// up to the size whose distance table stays small.
constexpr std::size_t fewestPiecesToSplit = 8;
constexpr std::size_t largestSplit = 1500;
// Measured on generated meetings: one voice split into a few groups keeps
// over 90 % of its frames in one; two voices part with at least a fifth each,
// over 1.05 apart, or a third voice with less but half a minute of speech.
constexpr double smallestHalf = 0.2;
constexpr int groupsToSplit = 4;
constexpr double splitDistance = 1.0;

class Grouping {
public:
    Grouping(const Embeddings& embeddings, const SegmentEmbedder& embedder, engines::ThreadPool& pool)
        : m_embedder(embedder), m_count(embeddings.count()), m_dim(embeddings.dim), m_sums(embeddings.values),
          m_points(m_sums.size()), m_distance(m_count * m_count), m_active(m_count, true), m_nearest(m_count, 0),
          m_nearestDistance(m_count, unreachable), m_parent(m_count)
    {
        for (std::size_t i = 0; i < m_count; ++i) {
            m_parent[i] = i;
            place(i);
        }
        pool.parallelBlocks(m_count, 64, [&](std::size_t begin, std::size_t end) {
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
        // Four sums in a fixed order: faster than one, and the same bits every run.
        float sums[4] = {};
        std::size_t k = 0;
        for (; k + 4 <= m_dim; k += 4)
            for (std::size_t lane = 0; lane < 4; ++lane) {
                const float d = a[k + lane] - b[k + lane];
                sums[lane] += d * d;
            }
        for (; k < m_dim; ++k)
            sums[0] += (a[k] - b[k]) * (a[k] - b[k]);
        return (sums[0] + sums[1]) + (sums[2] + sums[3]);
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


// Merges within one grouping; returns each item's group root.
std::vector<std::size_t> agglomerate(const Embeddings& embeddings, const SegmentEmbedder& embedder, int maxClusters,
                                     engines::ThreadPool& pool)
{
    Grouping grouping(embeddings, embedder, pool);
    const double threshold = embedder.sameSpeakerDistance();
    std::size_t groups = grouping.count();
    std::size_t a = 0, b = 0;
    float distance = 0;
    while (groups > 1 && grouping.closest(a, b, distance)
           && (distance < threshold || groups > std::size_t(std::max(maxClusters, 1)))) {
        grouping.merge(a, b);
        --groups;
    }
    std::vector<std::size_t> roots(grouping.count());
    for (std::size_t i = 0; i < grouping.count(); ++i)
        roots[i] = grouping.root(i);
    return roots;
}

// Merges only down to a count: no pair is close enough to count as one voice.
class CountOnly : public SegmentEmbedder {
public:
    explicit CountOnly(const SegmentEmbedder& inner) : m_inner(inner) {}
    Embeddings embed(const Features& features, const FrameRanges& pieces, engines::ThreadPool& pool) const override
    {
        return m_inner.embed(features, pieces, pool);
    }
    void place(std::span<const float> sum, std::span<float> point) const override { m_inner.place(sum, point); }
    double sameSpeakerDistance() const override { return 0; }

private:
    const SegmentEmbedder& m_inner;
};

// Numbers groups 0, 1, ... by their first item.
std::vector<int> numbered(const std::vector<std::size_t>& roots)
{
    std::vector<int> number(roots.size(), -1), cluster(roots.size());
    int next = 0;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (number[roots[i]] < 0)
            number[roots[i]] = next++;
        cluster[i] = number[roots[i]];
    }
    return cluster;
}


// Two voices close enough to merge early stay two halves of one cluster:
// taken apart into a few groups, they form two large groups far from each
// other, where one voice only sheds a few odd pieces.
std::vector<int> splitMixedClusters(const Embeddings& embeddings, const SegmentEmbedder& embedder,
                                    const FrameRanges& pieces, std::vector<int> cluster, int maxClusters,
                                    engines::ThreadPool& pool)
{
    const CountOnly fewGroups(embedder);
    int clusters = clusterCount(cluster);
    const int original = clusters;
    for (int c = 0; c < original && clusters < maxClusters; ++c) {
        const std::vector<std::size_t> members = membersOf(cluster, c);
        if (members.size() < fewestPiecesToSplit || members.size() > largestSplit)
            continue;
        Embeddings part;
        part.dim = embeddings.dim;
        for (std::size_t i : members)
            part.values.insert(part.values.end(), embeddings.at(i), embeddings.at(i) + embeddings.dim);
        // Down to a few groups, not two: odd pieces lie farther out than a
        // second voice does, and would be the last to join.
        const std::vector<int> group = numbered(agglomerate(part, fewGroups, groupsToSplit, pool));
        const std::size_t groups = std::size_t(*std::max_element(group.begin(), group.end()) + 1);
        std::vector<std::vector<float>> sums(groups, std::vector<float>(embeddings.dim, 0.0f));
        std::vector<std::vector<float>> points(groups, std::vector<float>(embeddings.dim, 0.0f));
        std::vector<double> weights(groups, 0.0);
        double total = 0;
        for (std::size_t m = 0; m < members.size(); ++m)
            for (std::size_t k = 0; k < embeddings.dim; ++k) {
                sums[std::size_t(group[m])][k] += part.at(m)[k];
                weights[std::size_t(group[m])] += part.at(m)[k];
                total += part.at(m)[k];
            }
        for (std::size_t g = 0; g < groups; ++g)
            embedder.place(sums[g], points[g]);
        auto apart = [&](std::size_t a, std::size_t b) {
            double d = 0;
            for (std::size_t k = 0; k < embeddings.dim; ++k)
                d += double(points[a][k] - points[b][k]) * (points[a][k] - points[b][k]);
            return d;
        };
        std::vector<std::size_t> bySize(groups);
        for (std::size_t g = 0; g < groups; ++g)
            bySize[g] = g;
        std::stable_sort(bySize.begin(), bySize.end(), [&](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
        const FrameRanges own = piecesOf(members, pieces);
        if (groups < 2 || apart(bySize[0], bySize[1]) <= splitDistance
            || (weights[bySize[1]] < smallestHalf * total && !speaksLongEnoughAlone(group, int(bySize[1]), own)))
            continue;
        // The other groups join the nearer of the two voices.
        std::vector<int> voice(members.size(), 0);
        for (std::size_t m = 0; m < members.size(); ++m) {
            const std::size_t g = std::size_t(group[m]);
            voice[m] = g == bySize[1] || (g != bySize[0] && apart(g, bySize[1]) < apart(g, bySize[0])) ? 1 : 0;
        }
        if (!partsTakeTurns(voice, own))
            continue;
        for (std::size_t m = 0; m < members.size(); ++m)
            if (voice[m] == 1)
                cluster[members[m]] = clusters;
        ++clusters;
    }
    std::vector<std::size_t> roots(cluster.size());
    std::vector<std::size_t> firstOf(std::size_t(clusters), cluster.size());
    for (std::size_t i = 0; i < cluster.size(); ++i) {
        if (firstOf[std::size_t(cluster[i])] == cluster.size())
            firstOf[std::size_t(cluster[i])] = i;
        roots[i] = firstOf[std::size_t(cluster[i])];
    }
    return numbered(roots);
}

std::vector<int> mergePieces(const Embeddings& embeddings, const SegmentEmbedder& embedder, int maxClusters,
                             engines::ThreadPool& pool)
{
    const std::size_t count = embeddings.count();
    if (count <= largestGrouping)
        return numbered(agglomerate(embeddings, embedder, maxClusters, pool));

    // Long meetings: groups of consecutive pieces first, each within its own
    // stretch, then those groups by their pooled statistics, so the distance
    // table never outgrows largestGrouping².
    Embeddings groups;
    groups.dim = embeddings.dim;
    std::vector<std::size_t> groupOf(count);
    for (std::size_t begin = 0; begin < count; begin += largestGrouping) {
        const std::size_t end = std::min(count, begin + largestGrouping);
        Embeddings stretch;
        stretch.dim = embeddings.dim;
        stretch.values.assign(embeddings.values.begin() + std::ptrdiff_t(begin * embeddings.dim),
                              embeddings.values.begin() + std::ptrdiff_t(end * embeddings.dim));
        const std::vector<int> local = numbered(agglomerate(stretch, embedder, int(end - begin), pool));
        const std::size_t first = groups.count();
        const int localGroups = *std::max_element(local.begin(), local.end()) + 1;
        groups.values.resize((first + std::size_t(localGroups)) * embeddings.dim, 0.0f);
        for (std::size_t i = begin; i < end; ++i) {
            groupOf[i] = first + std::size_t(local[i - begin]);
            for (std::size_t k = 0; k < embeddings.dim; ++k)
                groups.values[groupOf[i] * embeddings.dim + k] += embeddings.at(i)[k];
        }
    }
    // Stretches where nothing merged leave nothing to gain from another level.
    const std::vector<int> merged = groups.count() < count
                                        ? mergePieces(groups, embedder, maxClusters, pool)
                                        : numbered(agglomerate(groups, embedder, maxClusters, pool));
    std::vector<std::size_t> roots(count);
    std::vector<std::size_t> firstOfCluster(count, count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t c = std::size_t(merged[groupOf[i]]);
        if (firstOfCluster[c] == count)
            firstOfCluster[c] = i;
        roots[i] = firstOfCluster[c];
    }
    return numbered(roots);
}

}

std::vector<int> clusterPieces(const Embeddings& embeddings, const SegmentEmbedder& embedder,
                               const FrameRanges& pieces, int maxClusters, engines::ThreadPool& pool)
{
    return splitMixedClusters(embeddings, embedder, pieces, mergePieces(embeddings, embedder, maxClusters, pool),
                              maxClusters, pool);
}

}
