#pragma once

#include "engines/diarization/Features.h"
#include "engines/diarization/FrameRange.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace diarization {

// How many clusters a cluster-per-piece list numbers (0, 1, … without gaps).
inline int clusterCount(const std::vector<int>& cluster)
{
    return cluster.empty() ? 0 : *std::max_element(cluster.begin(), cluster.end()) + 1;
}

// The pieces of cluster `c`, in order.
inline std::vector<std::size_t> membersOf(const std::vector<int>& cluster, int c)
{
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < cluster.size(); ++i)
        if (cluster[i] == c)
            members.push_back(i);
    return members;
}

// The pieces of those members, in their order.
inline FrameRanges piecesOf(const std::vector<std::size_t>& members, const FrameRanges& pieces)
{
    FrameRanges own;
    own.reserve(members.size());
    for (std::size_t i : members)
        own.push_back(pieces[i]);
    return own;
}

// The same clusters numbered 0, 1, … in order of their first piece.
inline std::vector<int> numberedByFirstAppearance(const std::vector<int>& cluster)
{
    std::vector<int> number(cluster.size() + 1, -1), out(cluster.size());
    int next = 0;
    for (std::size_t i = 0; i < cluster.size(); ++i) {
        int& n = number[std::size_t(cluster[i])];
        if (n < 0)
            n = next++;
        out[i] = n;
    }
    return out;
}

// Whether the pieces numbered `which` in `part` hold enough speech to be a
// voice of their own however many other voices share their cluster: a third
// voice merged with two others can hold under a fifth of the cluster and
// still talk for most of a minute. The distances a split must show still
// keep one voice whole.
inline bool speaksLongEnoughAlone(const std::vector<int>& part, int which, const FrameRanges& pieces)
{
    constexpr auto fewestFrames = std::size_t(30 * framesPerSecond);
    std::size_t frames = 0;
    for (std::size_t m = 0; m < part.size(); ++m)
        if (part[m] == which)
            frames += pieces[m].length();
    return frames >= fewestFrames;
}

}
