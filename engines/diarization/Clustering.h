#pragma once

#include "engines/common/ThreadPool.h"
#include "engines/diarization/FrameRange.h"
#include "engines/diarization/SegmentEmbedder.h"

#include <vector>

namespace diarization {

// Agglomerative clustering of pieces: merges the two groups whose points lie
// closest while they are closer than the embedder's same-speaker distance, and
// further until at most `maxClusters` remain. A merged group's point comes
// from its pooled statistics, so large groups are placed more surely than
// single pieces. Returns a cluster number per piece, numbered by first
// appearance; ties go to the lower index, so the result is deterministic.
// Afterwards a cluster that falls apart into two large, distant halves is
// taken for two voices and split, when the halves take turns as people do
// (see TurnTaking.h). `pieces` are the embedded pieces, in time order.
std::vector<int> clusterPieces(const Embeddings& embeddings, const SegmentEmbedder& embedder,
                               const FrameRanges& pieces, int maxClusters, engines::ThreadPool& pool);

}
