#include "engines/diarization/Resegmentation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace diarization {
namespace {

constexpr int rounds = 3;
constexpr double meanRelevance = 16.0;
constexpr double weightRelevance = 64.0;
// A voice heard for less than this in all is taken for a stray piece of
// another; it stays below the 3 s of someone who speaks up once.
constexpr double fewestFrames = 200;
// A scattered voice: under this share of the speech, in runs shorter than
// this many frames on average. A high voice's odd words (2 % of ten minutes
// in runs of 0.4 s) stay with it.
constexpr double smallestShare = 0.03;
constexpr double longestScatteredRun = 100;
constexpr float switchPenalty = 40.0f;
constexpr float switchPenaltyAtPause = 10.0f;

int speakerCount(const FrameLabels& labels)
{
    int count = 0;
    for (int label : labels)
        count = std::max(count, label + 1);
    return count;
}

// Numbers speakers by first appearance and drops the unused numbers.
void renumber(FrameLabels& labels)
{
    std::vector<int> number(std::size_t(speakerCount(labels)), -1);
    int next = 0;
    for (int& label : labels) {
        if (label < 0)
            continue;
        if (number[std::size_t(label)] < 0)
            number[std::size_t(label)] = next++;
        label = number[std::size_t(label)];
    }
}

// Hands the frames of stray speakers to the others (the next decoding places
// them), unless nobody else is left, and renumbers the rest. A speaker is a
// stray when heard for less than 2 s in all, or, in a long meeting, for less
// than 3 % of the speech in scattered bits under a second each on average:
// a real voice that speaks that little says it in one go.
bool dropStraySpeakers(FrameLabels& labels)
{
    const std::size_t speakers = std::size_t(speakerCount(labels));
    std::vector<double> frames(speakers, 0.0), runs(speakers, 0.0);
    double speech = 0;
    for (std::size_t f = 0; f < labels.size(); ++f) {
        if (labels[f] < 0)
            continue;
        frames[std::size_t(labels[f])] += 1;
        speech += 1;
        if (f == 0 || labels[f - 1] != labels[f])
            runs[std::size_t(labels[f])] += 1;
    }
    const double most = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    std::vector<bool> stray(speakers, false);
    for (std::size_t s = 0; s < speakers; ++s) {
        const bool brief = frames[s] < fewestFrames;
        const bool scattered = frames[s] < smallestShare * speech && frames[s] < longestScatteredRun * runs[s];
        stray[s] = frames[s] < most && (brief || scattered);
    }
    bool dropped = false;
    for (int& label : labels)
        if (label >= 0 && stray[std::size_t(label)]) {
            label = -1;
            dropped = true;
        }
    renumber(labels);
    return dropped;
}

// A speaker's model: the background model with its means and weights moved
// towards that speaker's frames. The weights carry most of the identity, as the
// background model learnt components of its own for each voice.
struct SpeakerModel {
    std::vector<float> means;
    std::vector<float> logWeightGain;  // log(speaker weight / background weight)
};

std::vector<SpeakerModel> speakerModels(const Features& features, const FrameRanges& speech, const Gmm& background,
                                        const TopComponents& top, const FrameLabels& labels, int speakers)
{
    std::vector<Statistics> statistics(std::size_t(speakers), Statistics(background.components));
    for (const FrameRange& region : speech)
        for (std::size_t f = region.begin; f < region.end; ++f)
            if (labels[f] >= 0)
                statistics[std::size_t(labels[f])].add(features, top, {f, f + 1});
    std::vector<SpeakerModel> models;
    for (const Statistics& s : statistics) {
        SpeakerModel model{adaptedMeans(background, s, meanRelevance), {}};
        const double frames = s.frames();
        for (int c = 0; c < background.components; ++c) {
            const double w = background.weights[std::size_t(c)];
            const double adapted = (s.occupancy[std::size_t(c)] + weightRelevance * w) / (frames + weightRelevance);
            model.logWeightGain.push_back(float(std::log(adapted / w)));
        }
        models.push_back(std::move(model));
    }
    return models;
}

// Log-likelihood of each speech frame under each speaker, over the frame's top
// background components only (the adapted models share the rest).
std::vector<float> frameScores(const Features& features, const FrameRanges& speech, const Gmm& background,
                               const TopComponents& top, const std::vector<SpeakerModel>& models,
                               const std::vector<std::size_t>& offsets, engines::ThreadPool& pool)
{
    const std::size_t speakers = models.size();
    std::vector<float> scores(offsets.back() * speakers);
    pool.parallelBlocks(speech.size(), 16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r)
            for (std::size_t f = speech[r].begin; f < speech[r].end; ++f) {
                float* row = scores.data() + (offsets[r] + f - speech[r].begin) * speakers;
                for (std::size_t s = 0; s < speakers; ++s) {
                    float terms[TopComponents::count];
                    float best = -std::numeric_limits<float>::max();
                    for (int j = 0; j < TopComponents::count; ++j) {
                        const int c = top.index[f][std::size_t(j)];
                        terms[j] = background.logLikelihood(c, features.frame(f),
                                                            models[s].means.data() + std::size_t(c) * Gmm::dim)
                                   + models[s].logWeightGain[std::size_t(c)];
                        best = std::max(best, terms[j]);
                    }
                    float sum = 0;
                    for (float t : terms)
                        sum += std::exp(t - best);
                    row[s] = best + std::log(sum);
                }
            }
    });
    return scores;
}

void decode(const FrameRanges& speech, const std::vector<float>& scores, const std::vector<std::size_t>& offsets,
            std::size_t speakers, FrameLabels& labels)
{
    const std::size_t total = offsets.back();
    std::vector<std::uint8_t> from(total * speakers);
    std::vector<float> path(speakers, 0), next(speakers);
    for (std::size_t r = 0; r < speech.size(); ++r) {
        const float penalty = r == 0 ? 0 : switchPenaltyAtPause;
        for (std::size_t t = offsets[r]; t < offsets[r + 1]; ++t) {
            const float cost = t == offsets[r] ? penalty : switchPenalty;
            const std::size_t leader =
                std::size_t(std::max_element(path.begin(), path.end()) - path.begin());
            for (std::size_t s = 0; s < speakers; ++s) {
                const bool stay = path[s] >= path[leader] - cost;
                next[s] = (stay ? path[s] : path[leader] - cost) + scores[t * speakers + s];
                from[t * speakers + s] = std::uint8_t(stay ? s : leader);
            }
            // Keeps the numbers small over hours of speech without changing any choice.
            const float top = *std::max_element(next.begin(), next.end());
            for (std::size_t s = 0; s < speakers; ++s)
                path[s] = next[s] - top;
        }
    }
    std::size_t state = std::size_t(std::max_element(path.begin(), path.end()) - path.begin());
    for (std::size_t r = speech.size(); r-- > 0;)
        for (std::size_t t = offsets[r + 1]; t-- > offsets[r];) {
            labels[speech[r].begin + (t - offsets[r])] = int(state);
            state = from[t * speakers + state];
        }
}

}

FrameLabels resegment(const Features& features, const FrameRanges& speech, const Gmm& background,
                      const TopComponents& top, FrameLabels labels, engines::ThreadPool& pool)
{
    std::vector<std::size_t> offsets{0};
    for (const FrameRange& region : speech)
        offsets.push_back(offsets.back() + region.length());
    for (int round = 0;; ++round) {
        const bool dropped = dropStraySpeakers(labels);
        const int speakers = speakerCount(labels);
        if (speakers < 2) {
            for (const FrameRange& region : speech)
                std::fill(labels.begin() + std::ptrdiff_t(region.begin), labels.begin() + std::ptrdiff_t(region.end), 0);
            break;
        }
        // Each drop costs one more round, so the result never holds a stray.
        if (round >= rounds && !dropped)
            break;
        const auto models = speakerModels(features, speech, background, top, labels, speakers);
        const auto scores = frameScores(features, speech, background, top, models, offsets, pool);
        decode(speech, scores, offsets, std::size_t(speakers), labels);
        renumber(labels);
    }
    return labels;
}

}
