#pragma once

#include "engines/diarization/Diarizer.h"
#include "engines/diarization/Resegmentation.h"

#include <vector>

namespace diarization {

// Speaker turns from frame labels: a run shorter than 0.2 s that touches
// another speaker's run joins that speaker, one speaker's runs with less than
// 0.5 s of silence between them become one turn, and speakers are numbered
// from 1 in order of first appearance.
std::vector<SpeakerTurn> turnsFromLabels(const FrameLabels& labels);

}
