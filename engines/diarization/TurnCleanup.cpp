/*
 * Turns frame labels into speaker turns: runs of one label are gathered, short runs that touch a
 * neighbour take its speaker, one speaker's runs across short gaps are joined, and speakers are
 * numbered. Every pass keeps the runs in time order, which the joining and the numbering need.
 */
#include "engines/diarization/TurnCleanup.h"

#include "engines/diarization/Features.h"

#include <algorithm>

namespace diarization {
namespace {

constexpr std::size_t shortestRun = 20;
constexpr std::size_t longestBridgedPause = 50;

struct Run {
    int speaker;
    std::size_t begin;
    std::size_t end;
};

std::vector<Run> runsOf(const FrameLabels& labels)
{
    std::vector<Run> runs;
    for (std::size_t f = 0; f < labels.size(); ++f) {
        if (labels[f] < 0)
            continue;
        if (!runs.empty() && runs.back().end == f && runs.back().speaker == labels[f])
            runs.back().end = f + 1;
        else
            runs.push_back({labels[f], f, f + 1});
    }
    return runs;
}

void absorbShortRuns(std::vector<Run>& runs)
{
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Run& run = runs[i];
        if (run.end - run.begin >= shortestRun)
            continue;
        // Neighbours count only when they touch without a gap. Runs are relabelled in place from
        // left to right, so `before` may already carry a speaker it took over, and a tie in length
        // goes to `before`.
        const Run* before = i > 0 && runs[i - 1].end == run.begin ? &runs[i - 1] : nullptr;
        const Run* after = i + 1 < runs.size() && runs[i + 1].begin == run.end ? &runs[i + 1] : nullptr;
        if (before && after)
            run.speaker = (after->end - after->begin > before->end - before->begin) ? after->speaker : before->speaker;
        else if (before || after)
            run.speaker = (before ? before : after)->speaker;
    }
}

}

std::vector<SpeakerTurn> turnsFromLabels(const FrameLabels& labels)
{
    std::vector<Run> runs = runsOf(labels);
    absorbShortRuns(runs);
    std::vector<Run> merged;
    for (const Run& run : runs) {
        // Only the last turn is compared, so another speaker's turn in between keeps one speaker's
        // runs apart.
        if (!merged.empty() && merged.back().speaker == run.speaker && run.begin - merged.back().end < longestBridgedPause)
            merged.back().end = run.end;
        else
            merged.push_back(run);
    }
    std::vector<int> number;
    std::vector<SpeakerTurn> turns;
    for (const Run& run : merged) {
        if (std::size_t(run.speaker) >= number.size())
            number.resize(std::size_t(run.speaker) + 1, 0);
        // Zero marks an unseen speaker; for example, labels first seen as 2 and then 0 become 1
        // and 2.
        if (number[std::size_t(run.speaker)] == 0)
            number[std::size_t(run.speaker)] = 1 + int(std::count_if(number.begin(), number.end(), [](int n) { return n > 0; }));
        turns.push_back({number[std::size_t(run.speaker)], frameTime(run.begin), frameTime(run.end)});
    }
    return turns;
}

}
