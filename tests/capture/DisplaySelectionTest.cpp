/*
 * Checks how the display to record is picked: the chosen display while it is still attached, else
 * the one under the pointer, else the main one, else the first listed, and none from an empty
 * list. It then checks that the test machine's one X screen is listed with its geometry, with an
 * id that Displays::displayId derives from its name, and that this screen is both the main display
 * and the one holding the pointer.
 */
#include "capture/DisplaySelection.h"

#include <gtest/gtest.h>

namespace {
const DisplayInfo left{1, "DP-1", QRect(0, 0, 1920, 1080), false};
// Only this display has the last field set, and the "pointer nowhere: main" case expects its id 2.
const DisplayInfo middle{2, "DP-2", QRect(1920, 0, 2560, 1440), true};
const DisplayInfo right{3, "HDMI-1", QRect(4480, 0, 1280, 1024), false};

TEST(DisplaySelectionTest, ChosenThenPointerThenMainThenFirst)
{
    struct Case {
        const char* what;
        QList<DisplayInfo> displays;
        RecordDisplayChoice choice;
        std::optional<quint32> underPointer;
        std::optional<quint32> expected;
    };
    const QList<Case> cases = {
        {"chosen and attached", {left, middle, right}, RecordDisplayChoice::specific(3), 1, 3},
        {"chosen but gone: pointer", {left, middle, right}, RecordDisplayChoice::specific(9), 1, 1},
        {"active: pointer", {left, middle, right}, RecordDisplayChoice::active(), 3, 3},
        {"pointer nowhere: main", {left, middle, right}, RecordDisplayChoice::active(), std::nullopt, 2},
        {"no main: first", {left, right}, RecordDisplayChoice::specific(9), 7, 1},
        {"no displays", {}, RecordDisplayChoice::active(), 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto chosen = chooseDisplay(c.displays, c.choice, c.underPointer);
        // Each side is reduced to an id or nullopt, so the empty list case checks that no display
        // came back.
        EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, c.expected);
    }
}

TEST(DisplaySelectionTest, XScreenIsListedWithAStableIdAndHoldsThePointer)
{
    const QList<DisplayInfo> displays = Displays::list();
    // The test expects exactly one 1920x1080 X screen at the origin.
    ASSERT_EQ(displays.size(), 1);
    EXPECT_EQ(displays.first().geometry, QRect(0, 0, 1920, 1080));
    EXPECT_EQ(displays.first().id, Displays::displayId(displays.first().name));
    EXPECT_EQ(Displays::mainDisplayId(displays), displays.first().id);
    EXPECT_EQ(Displays::underPointer(), displays.first().id);
}
}
