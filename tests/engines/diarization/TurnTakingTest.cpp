#include "engines/diarization/TurnTaking.h"

#include <gtest/gtest.h>

using diarization::FrameRange;
using diarization::FrameRanges;

namespace {

// Sentences of four 1 s pieces without a pause inside, half a second apart;
// `partOf(sentence, piece)` says which part each piece fell into.
struct Layout {
    std::vector<int> part;
    FrameRanges pieces;
};

template <typename PartOf>
Layout sentences(int count, PartOf partOf)
{
    Layout layout;
    std::size_t frame = 0;
    for (int s = 0; s < count; ++s) {
        for (int p = 0; p < 4; ++p) {
            layout.part.push_back(partOf(s, p));
            layout.pieces.push_back({frame, frame + 100});
            frame += 100;
        }
        frame += 50;
    }
    return layout;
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
