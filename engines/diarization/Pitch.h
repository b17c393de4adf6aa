#pragma once

#include "engines/common/ThreadPool.h"
#include "engines/diarization/FrameRange.h"

#include <span>
#include <vector>

namespace diarization {

// The voice's pitch in every frame of speech, in semitones above 100 Hz, or
// `unvoiced` where the frame holds no clear period (breath, hiss, silence,
// frames outside speech). Found between 60 and 400 Hz by normalised
// cross-correlation on the samples low-passed and taken down to 4 kHz.
struct PitchTrack {
    static constexpr float unvoiced = -1000.0f;
    std::vector<float> semitones;  // per frame
    bool voiced(std::size_t frame) const { return semitones[frame] != unvoiced; }
};

PitchTrack trackPitch(std::span<const float> samples, std::size_t frames, const FrameRanges& speech,
                      engines::ThreadPool& pool);

}
