/*
 * Scores candidate cuts every 5 frames in each speech region by ΔBIC over up to 100 frames on
 * either side, keeping only positive scores that are the highest within 50 frames. Each stretch
 * between cuts is then split into near-equal pieces of at most 150 frames. Regions run in
 * parallel, one per block, into their own lists, which are joined in region order.
 */
#include "engines/diarization/ChangeDetection.h"

#include <algorithm>
#include <cmath>

namespace diarization {
namespace {

constexpr std::size_t window = 100;
constexpr std::size_t smallestSide = 40;
constexpr std::size_t candidateStep = 5;
constexpr std::size_t longestPiece = 150;
constexpr double penaltyWeight = 1.0;

// Sum of the log variances of a diagonal Gaussian fitted to frames [begin, end).
double logDeterminant(const Features& features, std::size_t begin, std::size_t end)
{
    constexpr int d = Features::dim;
    double sum[d] = {}, square[d] = {};
    for (std::size_t i = begin; i < end; ++i) {
        const float* x = features.frame(i);
        for (int k = 0; k < d; ++k) {
            sum[k] += x[k];
            square[k] += double(x[k]) * x[k];
        }
    }
    const double n = double(end - begin);
    double result = 0;
    for (int k = 0; k < d; ++k) {
        const double mean = sum[k] / n;
        // The variance floor keeps a constant dimension from giving log(0).
        result += std::log(std::max(square[k] / n - mean * mean, 1e-6));
    }
    return result;
}

double deltaBic(const Features& features, const FrameRange& region, std::size_t at)
{
    // The window is clipped to the region: a cut at region.begin + 40 gets only 40 frames on its
    // left.
    const std::size_t begin = at - std::min(window, at - region.begin);
    const std::size_t end = at + std::min(window, region.end - at);
    const double n1 = double(at - begin), n2 = double(end - at), n = n1 + n2;
    const double gain = 0.5 * (n * logDeterminant(features, begin, end) - n1 * logDeterminant(features, begin, at)
                               - n2 * logDeterminant(features, at, end));
    // The penalty counts a mean and a variance per dimension, scaled by the log of the frame
    // count.
    return gain - penaltyWeight * 0.5 * (2.0 * Features::dim) * std::log(n);
}

std::vector<std::size_t> changesIn(const Features& features, const FrameRange& region)
{
    std::vector<std::size_t> candidates;
    std::vector<double> scores;
    // Cuts stay at least 40 frames from both edges, so a region shorter than 80 frames gets no
    // candidates.
    for (std::size_t at = region.begin + smallestSide; at + smallestSide <= region.end; at += candidateStep) {
        candidates.push_back(at);
        scores.push_back(deltaBic(features, region, at));
    }
    std::vector<std::size_t> changes;
    // 100 / 2 / 5 gives 10 candidates, or 50 frames, on each side.
    const std::size_t reach = window / 2 / candidateStep;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (scores[i] <= 0)
            continue;
        const std::size_t from = i >= reach ? i - reach : 0, to = std::min(candidates.size(), i + reach + 1);
        bool highest = true;
        for (std::size_t j = from; j < to && highest; ++j)
            highest = scores[j] < scores[i] || (scores[j] == scores[i] && j >= i);
        if (highest)
            changes.push_back(candidates[i]);
    }
    return changes;
}

void appendEvenly(FrameRanges& pieces, FrameRange piece)
{
    // Rounds up: 320 frames gives 3 pieces of 106, 107 and 107 frames. An empty stretch gives
    // none.
    const std::size_t count = (piece.length() + longestPiece - 1) / longestPiece;
    for (std::size_t i = 0; i < count; ++i)
        pieces.push_back({piece.begin + piece.length() * i / count, piece.begin + piece.length() * (i + 1) / count});
}

}

FrameRanges splitAtSpeakerChanges(const Features& features, const FrameRanges& speech, engines::ThreadPool& pool)
{
    std::vector<FrameRanges> perRegion(speech.size());
    // With blocks of one region, each part writes only its own perRegion slot, so no locking is
    // needed.
    pool.parallelBlocks(speech.size(), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            std::size_t start = speech[r].begin;
            for (std::size_t change : changesIn(features, speech[r])) {
                appendEvenly(perRegion[r], {start, change});
                start = change;
            }
            appendEvenly(perRegion[r], {start, speech[r].end});
        }
    });
    FrameRanges pieces;
    for (const FrameRanges& region : perRegion)
        pieces.insert(pieces.end(), region.begin(), region.end());
    return pieces;
}

}
