#pragma once

#include "engines/diarization/PitchEmbedder.h"
#include "engines/diarization/SegmentEmbedder.h"

#include <vector>

namespace diarization {

// Whose speech the timbre embedder's background model learnt from.
enum class TimbreModel { wholeMeeting, clusterAlone };

// Two voices of like timbre merge early, and their pieces mix too evenly for
// the split by timbre alone to find them. Each cluster is parted once more
// into a lower and a higher voice, the parts refined on timbre and pitch
// together, and kept apart when they differ in both, as two people do (one
// voice that speaks higher for a while keeps most of its timbre, and one that
// says other words keeps its pitch), or in timbre by far, or, with a model of
// the cluster alone, in timbre when they plainly hand the word to each other;
// and only when the two parts take turns as two people in one meeting do
// (see TurnTaking.h).
// `pieces` are the embedded pieces, in time order. Returns the clusters,
// renumbered by first appearance; never more than `maxClusters`.
std::vector<int> splitByPitch(const Embeddings& timbre, const SegmentEmbedder& timbreEmbedder,
                              const Embeddings& pitch, const PitchEmbedder& pitchEmbedder, const FrameRanges& pieces,
                              std::vector<int> cluster, int maxClusters, TimbreModel model);

}
