#pragma once

#include "library/SettingsEnums.h"

#include <QString>

// The cloud models of each quality tier: the one table for notes, refinement,
// chat and the settings' tier rows.
struct TierModels {
    QString anthropic;
    QString openAI;
};

TierModels tierModels(ModelTier tier);
