#pragma once

#include "engines/diarization/FrameRange.h"

#include <vector>

namespace diarization {

// Whether the parts of one cluster come and go as people in a meeting do.
// `part` numbers each of `pieces` (in time order, each with its part) from 0.
//
// People take turns with each other all along; one voice that speaks lower
// for a while and then higher parts into a before and an after. And people
// change places only where a turn ends, so a stretch of speech without a
// pause mostly stays one part, while one voice parted by what varies inside
// its sentences (its lower endings, a word in noise) changes part there about
// as often as chance would have it. Each sign counts only where the cluster
// holds enough pieces to tell by.
bool partsTakeTurns(const std::vector<int>& part, const FrameRanges& pieces);

// Whether they do so plainly: spread over the whole time and, between pieces
// without a pause, changing part at well under half of chance, as only
// people who hand the word to each other do.
bool partsPlainlyTakeTurns(const std::vector<int>& part, const FrameRanges& pieces);

}
