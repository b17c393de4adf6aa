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
    // The files a download fetches, in decimal units: 4-bit weights (4.5 bits
    // a parameter with their scales) of 4.0 and 8.2 billion parameters and an
    // 11 MB tokenizer come to 2.27 and 4.62 GB.
    return variant == MLXQwenVariant::qwen3_4B ? QStringLiteral("2.3 GB") : QStringLiteral("4.6 GB");
}
