#include "engines/diarization/VoiceClustering.h"

#include "engines/diarization/ClusterMembers.h"
#include "engines/diarization/Clustering.h"
#include "engines/diarization/OccupancyEmbedder.h"
#include "engines/diarization/PitchEmbedder.h"
#include "engines/diarization/PitchSplit.h"
#include "engines/diarization/TurnTaking.h"

#include <algorithm>
#include <deque>

namespace diarization {
namespace {

// A cluster is looked at again from this much speech on (30 s): less than
// that holds too few turns of a second voice to find it.
constexpr std::size_t fewestFramesToRefine = 3000;
// A part counts as a voice of its own from 10 s of speech on; smaller parts
// are odd pieces and stay with the largest.
constexpr std::size_t fewestFramesOfAVoice = 1000;
// As in a dialogue of that length: one component per 0.4 s of speech.
constexpr std::size_t framesPerComponent = 40;
constexpr int fewestComponents = 16;
constexpr int mostComponents = 128;

std::size_t framesOf(const FrameRanges& ranges)
{
    std::size_t frames = 0;
    for (const FrameRange& r : ranges)
        frames += r.length();
    return frames;
}

// The parts large enough to be voices, largest first; the pieces of the
// others join the largest. Returns a voice number per piece.
std::vector<int> voicesAmong(const std::vector<int>& part, const FrameRanges& pieces)
{
    const int parts = clusterCount(part);
    std::vector<std::size_t> frames(std::size_t(parts), 0);
    for (std::size_t m = 0; m < part.size(); ++m)
        frames[std::size_t(part[m])] += pieces[m].length();
    std::vector<int> order(static_cast<std::size_t>(parts));
    for (int p = 0; p < parts; ++p)
        order[std::size_t(p)] = p;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return frames[std::size_t(a)] > frames[std::size_t(b)]; });
    std::vector<int> voice(std::size_t(parts), 0);
    for (std::size_t rank = 0; rank < order.size(); ++rank)
        if (frames[std::size_t(order[rank])] >= fewestFramesOfAVoice)
            voice[std::size_t(order[rank])] = int(rank);
    std::vector<int> out(part.size());
    for (std::size_t m = 0; m < part.size(); ++m)
        out[m] = voice[std::size_t(part[m])];
    return out;
}

// As clusterByVoice, with `model` learnt from the speech `learntFrom` says.
std::vector<int> groupByVoice(const Features& features, const PitchTrack& pitch, const VoiceModel& model,
                              TimbreModel learntFrom, const FrameRanges& speech, const FrameRanges& pieces,
                              int maxClusters, engines::ThreadPool& pool)
{
    const OccupancyEmbedder embedder(model.background.components, model.top);
    const Embeddings embeddings = embedder.embed(features, pieces, pool);
    const PitchEmbedder pitchEmbedder(pitch, speech);
    return splitByPitch(embeddings, embedder, pitchEmbedder.embed(features, pieces, pool), pitchEmbedder, pieces,
                        clusterPieces(embeddings, embedder, pieces, maxClusters, pool), maxClusters, learntFrom);
}

// The clusters with speech enough to be a voice.
int voiceCount(const std::vector<int>& cluster, const FrameRanges& pieces)
{
    std::vector<std::size_t> frames(std::size_t(clusterCount(cluster)), 0);
    for (std::size_t i = 0; i < cluster.size(); ++i)
        frames[std::size_t(cluster[i])] += pieces[i].length();
    return int(std::count_if(frames.begin(), frames.end(), [](std::size_t f) { return f >= fewestFramesOfAVoice; }));
}

}

VoiceModel modelVoices(const Features& features, const FrameRanges& speech, int components, engines::ThreadPool& pool,
                       std::stop_token stop)
{
    VoiceModel model;
    model.background = trainBackgroundModel(features, speech, components, pool, stop);
    model.top = findTopComponents(model.background, features, speech, pool);
    return model;
}

std::vector<int> clusterByVoice(const Features& features, const PitchTrack& pitch, const VoiceModel& model,
                                const FrameRanges& speech, const FrameRanges& pieces, int maxClusters,
                                engines::ThreadPool& pool)
{
    return groupByVoice(features, pitch, model, TimbreModel::wholeMeeting, speech, pieces, maxClusters, pool);
}

std::vector<int> refineClusters(const Features& features, const PitchTrack& pitch, const FrameRanges& pieces,
                                std::vector<int> cluster, int maxClusters, engines::ThreadPool& pool,
                                std::stop_token stop)
{
    int clusters = clusterCount(cluster);
    std::deque<int> toLookAt;
    for (int c = 0; c < clusters; ++c)
        toLookAt.push_back(c);
    // Stray pieces that form clusters of their own are no voices: they leave
    // the speaker count to those that are (resegmentation hands them on).
    int voicesFound = voiceCount(cluster, pieces);
    while (!toLookAt.empty() && voicesFound < maxClusters) {
        const int c = toLookAt.front();
        toLookAt.pop_front();
        const std::vector<std::size_t> members = membersOf(cluster, c);
        const FrameRanges own = piecesOf(members, pieces);
        const std::size_t frames = framesOf(own);
        if (frames < fewestFramesToRefine)
            continue;
        const int components =
            int(std::clamp<std::size_t>(frames / framesPerComponent, fewestComponents, mostComponents));
        const VoiceModel model = modelVoices(features, own, components, pool, stop);
        const std::vector<int> voice = voicesAmong(
            groupByVoice(features, pitch, model, TimbreModel::clusterAlone, own, own, maxClusters - voicesFound + 1, pool),
            own);
        const int voices = clusterCount(voice);
        // A model of one voice's speech alone tells its own sounds apart too;
        // what it parts must still come and go as people do.
        if (voices < 2 || !partsTakeTurns(voice, own))
            continue;
        for (std::size_t m = 0; m < members.size(); ++m)
            if (voice[m] > 0)
                cluster[members[m]] = clusters + voice[m] - 1;
        toLookAt.push_back(c);
        for (int v = 1; v < voices; ++v)
            toLookAt.push_back(clusters + v - 1);
        clusters += voices - 1;
        voicesFound += voices - 1;
    }
    return numberedByFirstAppearance(cluster);
}

}
