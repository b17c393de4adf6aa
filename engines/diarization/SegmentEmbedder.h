#pragma once

#include "engines/common/ThreadPool.h"
#include "engines/diarization/Features.h"
#include "engines/diarization/FrameRange.h"

#include <cstddef>
#include <span>
#include <vector>

namespace diarization {

// Additive statistics per piece of speech: the statistics of a group of pieces
// are their sum, and the group's point in speaker space follows from that sum.
struct Embeddings {
    std::size_t dim = 0;
    std::vector<float> values;  // pieces × dim
    std::size_t count() const { return dim == 0 ? 0 : values.size() / dim; }
    const float* at(std::size_t piece) const { return values.data() + piece * dim; }
};

// Places pieces of speech so that pieces of one voice lie close together. The
// classic embedder derives them from the recording itself; a neural
// speaker-embedding model can take its place behind this interface (its
// statistics the embedding itself, its point the normalised sum).
class SegmentEmbedder {
public:
    virtual ~SegmentEmbedder() = default;
    virtual Embeddings embed(const Features& features, const FrameRanges& pieces, engines::ThreadPool& pool) const = 0;
    // The point of a group from its summed statistics; both spans hold `dim` values.
    virtual void place(std::span<const float> sum, std::span<float> point) const = 0;
    // Squared distance between two groups' points above which they are taken
    // for different speakers.
    virtual double sameSpeakerDistance() const = 0;
};

}
