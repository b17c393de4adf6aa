#pragma once

#include "engines/common/ThreadPool.h"
#include "engines/diarization/Features.h"
#include "engines/diarization/FrameRange.h"

namespace diarization {

// Cuts the speech into pieces that each hold one voice: a cut where two
// Gaussians on either side explain the cepstra better than one (BIC), and
// further cuts so that no piece runs past 1.5 s. Pieces keep frame order.
FrameRanges splitAtSpeakerChanges(const Features& features, const FrameRanges& speech, engines::ThreadPool& pool);

}
