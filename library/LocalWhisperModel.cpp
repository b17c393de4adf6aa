#include "library/LocalWhisperModel.h"

#include <QCoreApplication>

QString displayName(LocalWhisperModel value)
{
    switch (value) {
    case LocalWhisperModel::tiny:
        //: Label of the local Whisper model picker row for the tiny model.
        return QCoreApplication::translate("LocalWhisperModel", "Tiny");
    case LocalWhisperModel::base:
        //: Label of the local Whisper model picker row for the base model.
        return QCoreApplication::translate("LocalWhisperModel", "Base");
    case LocalWhisperModel::small:
        //: Label of the local Whisper model picker row for the small model.
        return QCoreApplication::translate("LocalWhisperModel", "Small");
    case LocalWhisperModel::medium:
        //: Label of the local Whisper model picker row for the medium model.
        return QCoreApplication::translate("LocalWhisperModel", "Medium");
    case LocalWhisperModel::largeV3Turbo:
        // The model's own name, the same in every locale.
        return QStringLiteral("Large v3 Turbo");
    }
    return {};
}

QString detail(LocalWhisperModel value)
{
    switch (value) {
    case LocalWhisperModel::tiny:
        //: Explanation under the local Whisper model setting, Tiny case.
        return QCoreApplication::translate("LocalWhisperModel", "Fastest, lowest quality. Workable for short English-only calls; expect noticeable errors on Spanish.");
    case LocalWhisperModel::base:
        //: Explanation under the local Whisper model setting, Base case.
        return QCoreApplication::translate("LocalWhisperModel", "Quick. Acceptable Spanish on clean audio, struggles with overlapping speakers or accents.");
    case LocalWhisperModel::small:
        //: Explanation under the local Whisper model setting, Small case.
        return QCoreApplication::translate("LocalWhisperModel", "Good Spanish quality. Fast on most laptops; fine choice if disk space is tight.");
    case LocalWhisperModel::medium:
        //: Explanation under the local Whisper model setting, Medium case.
        return QCoreApplication::translate("LocalWhisperModel", "Strong Spanish quality across accents. Slower than Small — best when accuracy matters more than speed.");
    case LocalWhisperModel::largeV3Turbo:
        //: Explanation under the local Whisper model setting, Large v3 Turbo case.
        return QCoreApplication::translate("LocalWhisperModel", "Top Spanish + English quality at near-realtime speed on a recent processor. The default choice on computers with 16 GB+ of memory.");
    }
    return {};
}

QString downloadSize(LocalWhisperModel value)
{
    // The whole download: the float16 safetensors weights as the hub lists them
    // (tiny 151 MB, base 290 MB, small 967 MB, medium 3.06 GB, large-v3-turbo
    // 1.62 GB) and about 3 MB of tokenizer and configuration files.
    switch (value) {
    case LocalWhisperModel::tiny: return QStringLiteral("~150 MB");
    case LocalWhisperModel::base: return QStringLiteral("~290 MB");
    case LocalWhisperModel::small: return QStringLiteral("~970 MB");
    case LocalWhisperModel::medium: return QStringLiteral("~3.1 GB");
    case LocalWhisperModel::largeV3Turbo: return QStringLiteral("~1.6 GB");
    }
    return {};
}
