#pragma once

#include "library/StringEnum.h"

#include <QtGlobal>

// The user's settings, each stored by its raw string (StringEnum.h). displayName
// is a picker row's label and detail the sentence shown under the picker.

enum class ModelTier { economy, balanced, premium };
template <> struct StringEnumCases<ModelTier> {
    static constexpr std::array cases{
        std::pair{ModelTier::economy, "economy"},
        std::pair{ModelTier::balanced, "balanced"},
        std::pair{ModelTier::premium, "premium"},
    };
};
QString displayName(ModelTier value);
QString detail(ModelTier value);

enum class TranscriptionSource { openAIAPI, localWhisper };
template <> struct StringEnumCases<TranscriptionSource> {
    static constexpr std::array cases{
        std::pair{TranscriptionSource::openAIAPI, "openAIAPI"},
        std::pair{TranscriptionSource::localWhisper, "localWhisper"},
    };
};
QString displayName(TranscriptionSource value);
QString detail(TranscriptionSource value);

enum class AudioSource { systemOnly, microphoneOnly, both };
template <> struct StringEnumCases<AudioSource> {
    static constexpr std::array cases{
        std::pair{AudioSource::systemOnly, "systemOnly"},
        std::pair{AudioSource::microphoneOnly, "microphoneOnly"},
        std::pair{AudioSource::both, "both"},
    };
};
QString displayName(AudioSource value);
QString detail(AudioSource value);

enum class RecordingQuality { low, standard, high };
template <> struct StringEnumCases<RecordingQuality> {
    static constexpr std::array cases{
        std::pair{RecordingQuality::low, "low"},
        std::pair{RecordingQuality::standard, "standard"},
        std::pair{RecordingQuality::high, "high"},
    };
};
QString displayName(RecordingQuality value);
QString detail(RecordingQuality value);

// The operating system's own model ("appleFoundation") is no choice here:
// Linux offers none, so a stored choice of it reads as Automatic.
enum class NotesEngine { automatic, cloud, mlxQwen3_4B, mlxQwen3_8B };
template <> struct StringEnumCases<NotesEngine> {
    static constexpr std::array cases{
        std::pair{NotesEngine::automatic, "auto"},
        std::pair{NotesEngine::cloud, "cloud"},
        std::pair{NotesEngine::mlxQwen3_4B, "mlxQwen3-4B"},
        std::pair{NotesEngine::mlxQwen3_8B, "mlxQwen3-8B"},
    };
};
QString displayName(NotesEngine value);
QString detail(NotesEngine value);

enum class NotesTemplate { briefing, keyTakeaways, generalNotes };
template <> struct StringEnumCases<NotesTemplate> {
    static constexpr std::array cases{
        std::pair{NotesTemplate::briefing, "briefing"},
        std::pair{NotesTemplate::keyTakeaways, "keyTakeaways"},
        std::pair{NotesTemplate::generalNotes, "generalNotes"},
    };
};
QString displayName(NotesTemplate value);

enum class NotesLanguageOverride { automatic, spanish, english, portuguese, french, german, italian };
template <> struct StringEnumCases<NotesLanguageOverride> {
    static constexpr std::array cases{
        std::pair{NotesLanguageOverride::automatic, "auto"},
        std::pair{NotesLanguageOverride::spanish, "spanish"},
        std::pair{NotesLanguageOverride::english, "english"},
        std::pair{NotesLanguageOverride::portuguese, "portuguese"},
        std::pair{NotesLanguageOverride::french, "french"},
        std::pair{NotesLanguageOverride::german, "german"},
        std::pair{NotesLanguageOverride::italian, "italian"},
    };
};
QString displayName(NotesLanguageOverride value);
// The English name the notes prompts insert; nothing for `automatic`.
std::optional<QString> promptLanguageName(NotesLanguageOverride value);

// Which display a recording captures: the one under the pointer when the
// recording starts (`active`), or a specific display by its 32-bit id.
class RecordDisplayChoice {
public:
    static constexpr RecordDisplayChoice active() { return RecordDisplayChoice(); }
    static RecordDisplayChoice specific(quint32 displayId) { return RecordDisplayChoice(displayId); }
    // Never fails: anything that is not a decimal 32-bit unsigned number reads as `active`.
    static RecordDisplayChoice fromStoredValue(QStringView text);

    bool isActive() const { return !m_displayId.has_value(); }
    std::optional<quint32> displayId() const { return m_displayId; }
    // "active", or the display id in decimal digits.
    QString storedValue() const;

    bool operator==(const RecordDisplayChoice&) const = default;

private:
    constexpr RecordDisplayChoice() = default;
    explicit RecordDisplayChoice(quint32 displayId) : m_displayId(displayId) {}
    std::optional<quint32> m_displayId;
};

// Picker rows are tagged by their choice.
size_t qHash(const RecordDisplayChoice& choice, size_t seed = 0) noexcept;
