#include "engines/diarization/TurnTaking.h"

#include <gtest/gtest.h>

using diarization::FrameRange;
using diarization::FrameRanges;

namespace {

// Turns of four 1 s pieces without a pause inside, `pause` frames apart;
// `partOf(turn, piece)` says which part each piece fell into, or -1 for a
// piece of another cluster (left out, so it breaks the run of its neighbours).
struct Layout {
    std::vector<int> part;
    FrameRanges pieces;
};

template <typename PartOf>
Layout turns(int count, std::size_t pause, PartOf partOf)
{
    Layout layout;
    std::size_t frame = 0;
    for (int t = 0; t < count; ++t) {
        for (int p = 0; p < 4; ++p) {
            if (const int part = partOf(t, p); part >= 0) {
                layout.part.push_back(part);
                layout.pieces.push_back({frame, frame + 100});
            }
            frame += 100;
        }
        frame += pause;
    }
    return layout;
}

// Sentences half a second apart.
template <typename PartOf>
Layout sentences(int count, PartOf partOf)
{
    return turns(count, 50, partOf);
}

}

// Two people merged in a cluster take turns all along and change only
// between turns; one voice parted by its pitch or timbre either changes part
// once, at a change of manner, or inside its sentences about as often as chance.
TEST(TurnTakingTest, PartsAreTakenForPeopleOnlyWhenTheyTakeTurnsAsPeopleDo)
{
    const struct {
        const char* name;
        Layout layout;
        bool people;
    } cases[] = {
        {"two people, every third turn the second's", sentences(40, [](int s, int) { return s % 3 == 1; }), true},
        {"one voice lower for half the time, then higher", sentences(40, [](int s, int) { return s >= 20; }), false},
        {"one voice whose sentences end lower", sentences(40, [](int, int p) { return p == 3; }), false},
        {"one voice in noise, odd pieces apart",
         sentences(40, [](int s, int p) { return (s * 4 + p) * 7 % 10 < 3; }), false},
        // Five sentences hold too few pieces without a pause to tell by.
        {"a short stretch whose sentences end lower", sentences(5, [](int, int p) { return p == 3; }), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diarization::partsTakeTurns(c.layout.part, c.layout.pieces), c.people) << c.name;
}

// In babble, or when each turn follows the last at once, two people merged
// in a cluster lie closer in timbre than two voices usually do; then only
// the way they hand the word to each other tells them apart from one voice.
TEST(TurnTakingTest, PartsPlainlyTakeTurnsOnlyWhereTheyHandTheWordToEachOther)
{
    const struct {
        const char* name;
        Layout layout;
        bool plainly;
    } cases[] = {
        {"two of three people, turns back to back", turns(60, 0, [](int t, int) { return t % 3 < 2 ? t % 3 : -1; }),
         true},
        {"two people, turns apart", sentences(40, [](int s, int) { return s % 3 == 1; }), true},
        {"one voice whose pieces part at random, no pauses",
         turns(40, 0, [](int t, int p) { return (t * 4 + p) * 7 % 10 < 4; }), false},
        {"one voice whose sentences end lower", sentences(40, [](int, int p) { return p == 3; }), false},
        {"one voice lower for half the time, then higher", sentences(40, [](int s, int) { return s >= 20; }), false},
        {"too short to tell", turns(9, 0, [](int t, int) { return t % 3 < 2 ? t % 3 : -1; }), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diarization::partsPlainlyTakeTurns(c.layout.part, c.layout.pieces), c.plainly) << c.name;
}
