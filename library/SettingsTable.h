#pragma once

#include "library/LocalWhisperModel.h"
#include "library/SettingsEnums.h"

#include <QLatin1StringView>
#include <QSize>
#include <QString>

// A setting kept in the settings store: the key it is stored under, as the
// settings file shows it, and the value that applies while the key is absent
// or holds nothing the setting's type reads. The type says how the value is
// stored (SettingCodec.h).
template <typename T>
struct StoredSetting {
    QLatin1StringView key;
    T fallback;
};

// Every setting ModelPreferences keeps, each declared here and nowhere else.
// The keys are those of settings files already written: never rename one.
namespace Setting {
using namespace Qt::Literals::StringLiterals;

// The engine, recording and notes settings.
inline constexpr StoredSetting<ModelTier> modelTier{"modelTier"_L1, ModelTier::balanced};
inline constexpr StoredSetting<TranscriptionSource> transcriptionSource{"transcriptionSource"_L1,
                                                                        TranscriptionSource::openAIAPI};
inline constexpr StoredSetting<LocalWhisperModel> localWhisperModel{"localWhisperModel"_L1,
                                                                    LocalWhisperModel::largeV3Turbo};
inline constexpr StoredSetting<AudioSource> audioSource{"audioSource"_L1, AudioSource::both};
inline constexpr StoredSetting<bool> recordScreen{"recordScreen"_L1, true};
inline constexpr StoredSetting<RecordingQuality> recordingQuality{"recordingQuality"_L1, RecordingQuality::standard};
inline constexpr StoredSetting<bool> diarizationEnabled{"diarizationEnabled"_L1, false};
inline constexpr StoredSetting<bool> speakerAutoIdentify{"speakerAutoIdentify"_L1, true};
inline constexpr StoredSetting<RecordDisplayChoice> recordDisplayChoice{"recordDisplayChoice"_L1,
                                                                        RecordDisplayChoice::active()};
inline constexpr StoredSetting<NotesEngine> notesEngine{"notesEngine"_L1, NotesEngine::automatic};
inline constexpr StoredSetting<NotesTemplate> notesTemplate{"notesTemplate"_L1, NotesTemplate::briefing};
inline constexpr StoredSetting<NotesLanguageOverride> notesLanguageOverride{"notesLanguageOverride"_L1,
                                                                            NotesLanguageOverride::automatic};
inline constexpr StoredSetting<bool> autoGenerateNotes{"autoGenerateNotes"_L1, false};

// The screen the desktop's ScreenCast portal granted last (Wayland): the token
// that restores that grant without asking (empty: none) and the screen's size
// (empty when the portal did not say).
inline const StoredSetting<QString> screenCastRestoreToken{"screenCastRestoreToken"_L1, QString()};
inline constexpr StoredSetting<QSize> screenCastScreenSize{"screenCastScreenSize"_L1, QSize()};
}
