#pragma once

#include "ConversationGenerator.h"

#include "engines/diarization/Diarizer.h"

#include <vector>

// Diarization error rate on 10 ms frames: (missed + false alarm + confusion) /
// reference speech, with frames within `collar` seconds of any reference
// boundary left out and hypothesis speakers mapped one-to-one onto reference
// speakers so that they agree the most. Without reference speech it is 0 for
// an empty hypothesis and 1 otherwise.
double diarizationErrorRate(const std::vector<conversation::ReferenceTurn>& reference,
                            const std::vector<diarization::SpeakerTurn>& hypothesis, double collar = 0.25);

int speakerCount(const std::vector<diarization::SpeakerTurn>& turns);

// Reference turns said mostly by the hypothesis speaker that the best
// one-to-one mapping gives their speaker: with the count right, every turn
// right means each turn went to its own speaker.
int turnsRight(const std::vector<conversation::ReferenceTurn>& reference,
               const std::vector<diarization::SpeakerTurn>& hypothesis);
