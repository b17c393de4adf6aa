#pragma once

#include "library/SettingsEnums.h"
#include "platform/media/Displays.h"

#include <optional>

// The display a capture records: the chosen one when attached, else the one
// under the pointer, else the main one, else the first; nothing without displays.
std::optional<DisplayInfo> chooseDisplay(const QList<DisplayInfo>& displays, const RecordDisplayChoice& choice,
                                         std::optional<quint32> underPointer);
