#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The participants button's text: "Add participants"; up to three names as
// stored, joined by ", "; more: the first two and "+N more".
QString participantsSummary(const std::optional<QStringList>& participants);
