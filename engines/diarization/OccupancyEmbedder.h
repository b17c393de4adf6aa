#pragma once

#include "engines/common/ThreadPool.h"
#include "engines/diarization/Gmm.h"
#include "engines/diarization/SegmentEmbedder.h"

namespace diarization {

// The classic embedding, after the binary-key idea: a background model trained
// on this recording gives each voice components of its own, so which
// components a piece's frames fall into tells its speaker, whatever was said.
// A group's point is the square root of its share per component, so squared
// distances are Hellinger distances between 0 and 2.
// Holds references to the frames' top components, which must outlive it.
class OccupancyEmbedder : public SegmentEmbedder {
public:
    OccupancyEmbedder(int components, const TopComponents& top) : m_components(components), m_top(top) {}
    Embeddings embed(const Features& features, const FrameRanges& pieces, engines::ThreadPool& pool) const override;
    void place(std::span<const float> sum, std::span<float> point) const override;
    double sameSpeakerDistance() const override;

private:
    int m_components;
    const TopComponents& m_top;
};

}
