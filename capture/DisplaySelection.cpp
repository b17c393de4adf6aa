/*
 * Walks three candidate ids in order of preference, skipping absent ones, and returns the first
 * one that matches an attached display; if none matches, it returns the first display, or nothing.
 */
#include "capture/DisplaySelection.h"

std::optional<DisplayInfo> chooseDisplay(const QList<DisplayInfo>& displays, const RecordDisplayChoice& choice,
                                         std::optional<quint32> underPointer)
{
    for (const std::optional<quint32>& wanted : {choice.displayId(), underPointer, Displays::mainDisplayId(displays)}) {
        if (!wanted)
            continue;
        for (const DisplayInfo& display : displays) {
            if (display.id == *wanted)
                return display;
        }
    }
    if (displays.isEmpty())
        return std::nullopt;
    return displays.first();
}
