#pragma once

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

}
