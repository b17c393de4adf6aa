/*
 * Maps a quality tier to its Anthropic and OpenAI model names. Balanced, and any value outside the
 * listed cases, falls through to the default pair.
 */
#include "languagemodels/TierModels.h"

TierModels tierModels(ModelTier tier)
{
    switch (tier) {
    case ModelTier::economy:
        return {QStringLiteral("claude-haiku-4-5"), QStringLiteral("gpt-4o-mini")};
    case ModelTier::premium:
        return {QStringLiteral("claude-opus-4-5"), QStringLiteral("gpt-5")};
    case ModelTier::balanced:
        break;
    }
    return {QStringLiteral("claude-sonnet-4-5"), QStringLiteral("gpt-4o")};
}
