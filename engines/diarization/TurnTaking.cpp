#include "engines/diarization/TurnTaking.h"

#include "engines/diarization/ClusterMembers.h"

#include <algorithm>
#include <cmath>

namespace diarization {
namespace {

// A cluster of a few minutes at most holds too few turns to judge how its
// parts spread over time, and no voice that changes its manner for minutes on end.
constexpr std::size_t fewestPiecesToJudgeTurns = 80;
// Measured on generated dialogues, meetings and monologues: one voice lower
// then higher stays under 0.3, two of six people in a meeting over 0.45.
constexpr double leastInterleaving = 0.35;
constexpr int stretches = 8;
// Measured the same way: two people merged in one cluster change part
// between pieces without a pause between them at under half of chance (under
// a fifth in meetings of several minutes; more in short, quick dialogues),
// one voice parted by pitch or timbre at about chance (0.9-1.1).
constexpr double mostChangesWithoutPause = 0.7;
// Two people in babble or with short gaps between turns still change part
// at under 0.35 of chance; one voice parted by what varies in it, over 0.75.
constexpr double fewestChangesWithoutPause = 0.45;
// Fewer pairs of pieces than this that follow one another without a pause say nothing.
constexpr std::size_t fewestUnbrokenPairs = 20;

std::vector<double> sharesOf(const std::vector<int>& part)
{
    std::vector<double> share(std::size_t(clusterCount(part)), 0.0);
    for (int p : part)
        share[std::size_t(p)] += 1.0 / double(part.size());
    return share;
}

// How likely two pieces drawn at random lie in different parts.
double chanceOfDiffering(const std::vector<double>& share)
{
    double same = 0;
    for (double s : share)
        same += s * s;
    return 1 - same;
}

// How evenly the parts spread over the pieces' time: 1 when each stretch of
// equal numbers of pieces holds every part in its overall share, 0 when each
// holds only one part.
double interleaving(const std::vector<int>& part)
{
    const std::size_t count = part.size();
    const std::vector<double> share = sharesOf(part);
    const double differing = chanceOfDiffering(share);
    if (count == 0 || differing <= 0)
        return 0;
    double away = 0;
    std::vector<double> inStretch(share.size());
    for (int s = 0; s < stretches; ++s) {
        const std::size_t begin = count * std::size_t(s) / stretches, end = count * std::size_t(s + 1) / stretches;
        std::fill(inStretch.begin(), inStretch.end(), 0.0);
        for (std::size_t m = begin; m < end; ++m)
            inStretch[std::size_t(part[m])] += 1.0 / double(std::max<std::size_t>(end - begin, 1));
        for (std::size_t p = 0; p < share.size(); ++p)
            away += std::abs(inStretch[p] - share[p]) / 2;
    }
    // A stretch wholly one part's lies as far from the shares, on average, as
    // two random pieces are likely to differ.
    return 1 - away / stretches / differing;
}

// How often pieces that follow one another without a pause change part,
// against how often they would with parts drawn at random in their shares:
// near 0 for people, near 1 for one voice; negative when too few pieces
// follow one another to tell.
double changesWithoutPause(const std::vector<int>& part, const FrameRanges& pieces)
{
    std::size_t unbroken = 0, changes = 0;
    for (std::size_t m = 0; m + 1 < part.size(); ++m)
        if (pieces[m].end == pieces[m + 1].begin) {
            ++unbroken;
            changes += part[m] != part[m + 1];
        }
    const double differing = chanceOfDiffering(sharesOf(part));
    if (unbroken < fewestUnbrokenPairs || differing <= 0)
        return -1;
    return double(changes) / double(unbroken) / differing;
}

}

bool partsPlainlyTakeTurns(const std::vector<int>& part, const FrameRanges& pieces)
{
    if (part.size() < fewestPiecesToJudgeTurns || interleaving(part) < leastInterleaving)
        return false;
    const double changes = changesWithoutPause(part, pieces);
    return changes >= 0 && changes < fewestChangesWithoutPause;
}

bool partsTakeTurns(const std::vector<int>& part, const FrameRanges& pieces)
{
    const bool spreadOverTime = part.size() < fewestPiecesToJudgeTurns || interleaving(part) >= leastInterleaving;
    return spreadOverTime && changesWithoutPause(part, pieces) < mostChangesWithoutPause;
}

}
