#pragma once

#include "engines/diarization/Pitch.h"
#include "engines/diarization/SegmentEmbedder.h"

namespace diarization {

// Where a voice's pitch lies and how far it ranges: per piece, how many of
// its voiced frames fall near each pitch, in bins two semitones apart (each
// frame shared between its two nearest). A group's point is the square root
// of its share per bin, drawn towards the recording's own pitch in proportion
// to how few voiced frames it has, so that a piece of a few voiced frames
// stays between the voices rather than far from all of them.
// Holds a reference to the pitch track, which must outlive it.
class PitchEmbedder : public SegmentEmbedder {
public:
    static constexpr int bins = 19;  // 50 Hz to 400 Hz

    PitchEmbedder(const PitchTrack& pitch, const FrameRanges& speech);
    Embeddings embed(const Features& features, const FrameRanges& pieces, engines::ThreadPool& pool) const override;
    void place(std::span<const float> sum, std::span<float> point) const override;
    double sameSpeakerDistance() const override;

private:
    void add(std::size_t frame, float* histogram) const;

    const PitchTrack& m_pitch;
    std::vector<float> m_recording;  // the share of all voiced speech per bin
};

}
