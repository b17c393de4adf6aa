/*
 * Checks diarizationErrorRate and turnsRight against hand-worked cases: each row of a table holds
 * a reference, a hypothesis and the expected score, and one loop scores every row and names it on
 * failure.
 */
#include "DiarizationErrorRate.h"

#include <gtest/gtest.h>

using conversation::ReferenceTurn;
using diarization::SpeakerTurn;

namespace {

struct Scoring {
    const char* name;
    std::vector<ReferenceTurn> reference;
    std::vector<SpeakerTurn> hypothesis;
    double expected;
};

// Speaker 0 talks from 0 to 10 s and speaker 1 from 10 to 20 s, so 19 s are scored once the collar
// is taken out.
const std::vector<ReferenceTurn> twoSpeakers = {{0, 0, 10}, {1, 10, 20}};

}

// With the 0.25 s collar each 10 s turn scores 9.5 s.
TEST(DiarizationErrorRateTest, CountsMissFalseAlarmAndConfusionUnderTheBestMapping)
{
    // Worked: one speaker for both confuses the second turn's 9.5 s of 19, giving 0.5; three for
    // two confuses only 10.25 to 15 s, 4.75 of 19, giving 0.25.
    const Scoring cases[] = {
        {"same turns under other numbers", twoSpeakers, {{7, 0, 10}, {3, 10, 20}}, 0.0},
        {"boundaries off by less than the collar", twoSpeakers, {{1, 0.2, 10.2}, {2, 10.2, 19.8}}, 0.0},
        {"one speaker for both", twoSpeakers, {{1, 0, 20}}, 0.5},
        {"second turn missed", twoSpeakers, {{1, 0, 10}}, 0.5},
        {"talk heard in the silence after", {{0, 0, 10}}, {{1, 0, 15}}, 0.5},
        {"three hypothesis speakers for two", twoSpeakers, {{1, 0, 10}, {2, 10, 15}, {3, 15, 20}}, 0.25},
        {"nothing said, nothing heard", {}, {}, 0.0},
        {"nothing said, something heard", {}, {{1, 0, 1}}, 1.0},
    };
    for (const Scoring& c : cases)
        EXPECT_NEAR(diarizationErrorRate(c.reference, c.hypothesis), c.expected, 0.003) << c.name;
}

TEST(DiarizationErrorRateTest, CountsTheTurnsSaidMostlyByTheirOwnSpeaker)
{
    // One speaker for all maps onto speaker 0, who says two of these three turns, so 2 are right;
    // with the last turn given away, mapping 1 to 0 and 2 to 1 agrees on 20 s, so only the third
    // turn is wrong.
    const std::vector<ReferenceTurn> threeTurns = {{0, 0, 10}, {1, 10, 20}, {0, 20, 30}};
    const struct {
        const char* name;
        std::vector<SpeakerTurn> hypothesis;
        int expected;
    } cases[] = {
        {"same turns under other numbers", {{7, 0, 10}, {3, 10, 20}, {7, 20, 30}}, 3},
        {"boundaries off by a little", {{1, 0, 10.4}, {2, 10.4, 19.6}, {1, 19.6, 30}}, 3},
        {"one speaker for all", {{1, 0, 30}}, 2},
        {"the last turn given to the other speaker", {{1, 0, 10}, {2, 10, 30}}, 2},
        {"nothing heard", {}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(turnsRight(threeTurns, c.hypothesis), c.expected) << c.name;
}
