#pragma once

#include "engines/diarization/Features.h"
#include "engines/diarization/FrameRange.h"

namespace diarization {

// The stretches of speech, from loudness against the recording's own noise floor.
// Pauses shorter than 0.3 s are bridged and bursts shorter than 0.2 s dropped.
// A recording with no loud part, or one as even as steady noise, has none.
FrameRanges detectSpeech(const Features& features);

}
