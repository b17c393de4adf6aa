#pragma once

#include "library/StringEnum.h"

// The local Qwen3 models notes and chat can run on this computer.
enum class MLXQwenVariant { qwen3_4B, qwen3_8B };
template <> struct StringEnumCases<MLXQwenVariant> {
    static constexpr std::array cases{
        std::pair{MLXQwenVariant::qwen3_4B, "qwen3-4b-4bit"},
        std::pair{MLXQwenVariant::qwen3_8B, "qwen3-8b-4bit"},
    };
};

// "<org>/<name>" on the model hub.
QString repositoryID(MLXQwenVariant variant);
// "Qwen3 4B" / "Qwen3 8B".
QString displayLabel(MLXQwenVariant variant);
// "2.3 GB" / "4.6 GB", as the download is announced.
QString downloadSize(MLXQwenVariant variant);
