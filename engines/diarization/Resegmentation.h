#pragma once

#include "engines/common/ThreadPool.h"
#include "engines/diarization/Gmm.h"

#include <vector>

namespace diarization {

// Labels of every frame: a speaker number, or -1 outside speech.
using FrameLabels = std::vector<int>;

// Re-decodes the speech frame by frame (Viterbi) with one model per speaker,
// adapted from the background model on that speaker's current frames; a change
// of speaker costs a penalty, less at a pause. A few rounds sharpen the
// boundaries that the pieces only roughly gave. Stray speakers (under 2 s in
// all, or a scattered sliver of a long meeting) are handed to the others, and
// speakers left without frames disappear; the rest are numbered in order of
// first appearance. Runs on the pool's threads.
FrameLabels resegment(const Features& features, const FrameRanges& speech, const Gmm& background,
                      const TopComponents& top, FrameLabels labels, engines::ThreadPool& pool);

}
