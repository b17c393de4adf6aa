#pragma once

#include "library/StringEnum.h"

// The on-device Whisper models, stored by their raw values.
enum class LocalWhisperModel { tiny, base, small, medium, largeV3Turbo };
template <> struct StringEnumCases<LocalWhisperModel> {
    static constexpr std::array cases{
        std::pair{LocalWhisperModel::tiny, "openai_whisper-tiny"},
        std::pair{LocalWhisperModel::base, "openai_whisper-base"},
        std::pair{LocalWhisperModel::small, "openai_whisper-small"},
        std::pair{LocalWhisperModel::medium, "openai_whisper-medium"},
        std::pair{LocalWhisperModel::largeV3Turbo, "openai_whisper-large-v3-v20240930_turbo"},
    };
};
QString displayName(LocalWhisperModel value);
QString detail(LocalWhisperModel value);
// "~150 MB" … "~3.1 GB": what a first download of the model costs.
QString downloadSize(LocalWhisperModel value);
