#pragma once

#include "engines/common/ThreadPool.h"
#include "engines/diarization/Features.h"
#include "engines/diarization/FrameRange.h"
#include "engines/diarization/Gmm.h"
#include "engines/diarization/Pitch.h"

#include <stop_token>
#include <vector>

namespace diarization {

// A background model of some speech and the components each of its frames falls into.
struct VoiceModel {
    Gmm background;
    TopComponents top;
};

// The model of `speech` with `components` components. Throws Cancelled once `stop` is requested.
VoiceModel modelVoices(const Features& features, const FrameRanges& speech, int components, engines::ThreadPool& pool,
                       std::stop_token stop);

// The voices among `pieces` as `model` tells them apart: grouped by timbre,
// then parted further by pitch. A cluster number per piece, by first appearance.
std::vector<int> clusterByVoice(const Features& features, const PitchTrack& pitch, const VoiceModel& model,
                                const FrameRanges& speech, const FrameRanges& pieces, int maxClusters,
                                engines::ThreadPool& pool);

// A model of the whole meeting gives each voice fewer components the more
// people talk, so two close voices that part in a dialogue share components
// in a meeting and come out as one cluster. Each cluster is therefore looked
// at again with a model of its own speech only, as if its voices were alone
// in the room, and parted when that finds several voices; the parts are
// looked at in turn, so a cluster parts as often as it holds more than one
// voice, and only into parts that take turns as people do (see
// TurnTaking.h). Never more than `maxClusters`; renumbered by first appearance.
std::vector<int> refineClusters(const Features& features, const PitchTrack& pitch, const FrameRanges& pieces,
                                std::vector<int> cluster, int maxClusters, engines::ThreadPool& pool,
                                std::stop_token stop);

}
