#include "languagemodels/MLXQwenVariant.h"

QString repositoryID(MLXQwenVariant variant)
{
    return variant == MLXQwenVariant::qwen3_4B ? QStringLiteral("mlx-community/Qwen3-4B-4bit")
                                               : QStringLiteral("mlx-community/Qwen3-8B-4bit");
}

QString displayLabel(MLXQwenVariant variant)
{
    return variant == MLXQwenVariant::qwen3_4B ? QStringLiteral("Qwen3 4B") : QStringLiteral("Qwen3 8B");
}

QString downloadSize(MLXQwenVariant variant)
{
    return variant == MLXQwenVariant::qwen3_4B ? QStringLiteral("2.5 GB") : QStringLiteral("5 GB");
}
