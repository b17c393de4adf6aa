#include "library/SettingsEnums.h"

#include <QCoreApplication>
#include <QHashFunctions>

#include <limits>

QString displayName(ModelTier value)
{
    switch (value) {
    case ModelTier::economy:
        //: Label of the model tier picker row for the cheapest tier.
        return QCoreApplication::translate("ModelTier", "Economy");
    case ModelTier::balanced:
        //: Label of the model tier picker row for the default tier.
        return QCoreApplication::translate("ModelTier", "Balanced");
    case ModelTier::premium:
        //: Label of the model tier picker row for the highest-quality tier.
        return QCoreApplication::translate("ModelTier", "Premium");
    }
    return {};
}

QString detail(ModelTier value)
{
    switch (value) {
    case ModelTier::economy:
        //: Explanation under the model tier setting, Economy case.
        return QCoreApplication::translate("ModelTier", "Cheapest, fast, fine for most meetings. ~10× cheaper than Balanced.");
    case ModelTier::balanced:
        //: Explanation under the model tier setting, Balanced case.
        return QCoreApplication::translate("ModelTier", "Best quality-to-cost ratio (default). Strong on Spanish summarization.");
    case ModelTier::premium:
        //: Explanation under the model tier setting, Premium case.
        return QCoreApplication::translate("ModelTier", "Highest quality reasoning. Use for important meetings or long, dense content.");
    }
    return {};
}

QString displayName(TranscriptionSource value)
{
    switch (value) {
    case TranscriptionSource::openAIAPI:
        //: Label of the transcription source picker row for OpenAI's hosted service.
        return QCoreApplication::translate("TranscriptionSource", "OpenAI Whisper API");
    case TranscriptionSource::localWhisper:
        //: Label of the transcription source picker row for transcription on this computer.
        return QCoreApplication::translate("TranscriptionSource", "Local (Whisper, on-device)");
    }
    return {};
}

QString detail(TranscriptionSource value)
{
    switch (value) {
    case TranscriptionSource::openAIAPI:
        //: Explanation under the transcription source setting, OpenAI Whisper API case.
        return QCoreApplication::translate("TranscriptionSource", "Hosted by OpenAI. Charged per minute. Fastest path with no model download.");
    case TranscriptionSource::localWhisper:
        //: Explanation under the transcription source setting, local Whisper case.
        return QCoreApplication::translate("TranscriptionSource", "Runs on this computer. Free, offline, private. Requires a one-time model download.");
    }
    return {};
}

QString displayName(AudioSource value)
{
    switch (value) {
    case AudioSource::systemOnly:
        //: Label of the audio source picker row that records only what the computer plays.
        return QCoreApplication::translate("AudioSource", "System audio only");
    case AudioSource::microphoneOnly:
        //: Label of the audio source picker row that records only the microphone.
        return QCoreApplication::translate("AudioSource", "Microphone only");
    case AudioSource::both:
        //: Label of the audio source picker row that records microphone and system audio.
        return QCoreApplication::translate("AudioSource", "Both (mic + system)");
    }
    return {};
}

QString detail(AudioSource value)
{
    switch (value) {
    case AudioSource::systemOnly:
        //: Explanation under the audio source setting, system audio only case.
        return QCoreApplication::translate("AudioSource", "Captures only audio coming out of apps on this computer (Zoom voices, browser tabs). Best when you're in a video call.");
    case AudioSource::microphoneOnly:
        //: Explanation under the audio source setting, microphone only case.
        return QCoreApplication::translate("AudioSource", "Captures only the microphone. Use for in-person meetings — set the laptop on the table and walk away. No internet needed.");
    case AudioSource::both:
        //: Explanation under the audio source setting, microphone and system audio case.
        return QCoreApplication::translate("AudioSource", "Captures both your microphone and any system audio playing. Catches your voice in calls plus the other participants. Recommended.");
    }
    return {};
}

QString displayName(RecordingQuality value)
{
    switch (value) {
    case RecordingQuality::low:
        //: A row of the screen recording quality picker: the quality, a dash and what it suits.
        return QCoreApplication::translate("RecordingQuality", "Low — long meetings");
    case RecordingQuality::standard:
        //: A row of the screen recording quality picker: the quality, a dash and what it suits.
        return QCoreApplication::translate("RecordingQuality", "Standard — recommended");
    case RecordingQuality::high:
        //: A row of the screen recording quality picker: the quality, a dash and what it suits.
        return QCoreApplication::translate("RecordingQuality", "High — slides / detail");
    }
    return {};
}

QString detail(RecordingQuality value)
{
    switch (value) {
    case RecordingQuality::low:
        //: Explanation under the recording quality setting, Low case.
        return QCoreApplication::translate("RecordingQuality", "480p · 8 fps · HEVC · ~120 MB per hour of video. Use for multi-hour recordings or when disk space is tight.");
    case RecordingQuality::standard:
        //: Explanation under the recording quality setting, Standard case.
        return QCoreApplication::translate("RecordingQuality", "720p · 10 fps · HEVC · ~280 MB per hour of video. Good for most meetings.");
    case RecordingQuality::high:
        //: Explanation under the recording quality setting, High case.
        return QCoreApplication::translate("RecordingQuality", "1080p · 15 fps · HEVC · ~650 MB per hour of video. Best when you need to read shared screens, code, or fine slide text afterwards.");
    }
    return {};
}

QString displayName(NotesEngine value)
{
    switch (value) {
    case NotesEngine::automatic:
        //: Label of the notes engine picker row that picks the engine by itself.
        return QCoreApplication::translate("NotesEngine", "Automatic");
    case NotesEngine::cloud:
        //: Label of the notes engine picker row for the cloud services with the user's key.
        return QCoreApplication::translate("NotesEngine", "Cloud (your API key)");
    case NotesEngine::mlxQwen3_4B:
        //: Label of the notes engine picker row for the local 4B Qwen3 model.
        return QCoreApplication::translate("NotesEngine", "Qwen3 4B (on-device)");
    case NotesEngine::mlxQwen3_8B:
        //: Label of the notes engine picker row for the local 8B Qwen3 model.
        return QCoreApplication::translate("NotesEngine", "Qwen3 8B (on-device)");
    }
    return {};
}

QString detail(NotesEngine value)
{
    switch (value) {
    case NotesEngine::automatic:
        //: Explanation under the notes engine setting, Automatic case.
        return QCoreApplication::translate("NotesEngine", "Uses your OpenAI/Anthropic key when one is set; otherwise a downloaded Qwen3 model on this computer (4B before 8B). Recommended.");
    case NotesEngine::cloud:
        //: Explanation under the notes engine setting, Cloud case.
        return QCoreApplication::translate("NotesEngine", "Always use your OpenAI or Anthropic key. Highest quality; handles long meetings. A few cents per meeting.");
    case NotesEngine::mlxQwen3_4B:
        //: Explanation under the notes engine setting, Qwen3 4B case.
        return QCoreApplication::translate("NotesEngine", "Qwen3 4B, run locally (~2.3 GB download). Free, offline, strong Spanish. Long-context handles 60+ min meetings on 16 GB computers.");
    case NotesEngine::mlxQwen3_8B:
        //: Explanation under the notes engine setting, Qwen3 8B case.
        return QCoreApplication::translate("NotesEngine", "Qwen3 8B, run locally (~4.6 GB download). Better quality than 4B. Works best on 16 GB+ computers.");
    }
    return {};
}

QString displayName(NotesTemplate value)
{
    switch (value) {
    case NotesTemplate::briefing:
        //: Label of the notes template picker row for a briefing.
        return QCoreApplication::translate("NotesTemplate", "Briefing");
    case NotesTemplate::keyTakeaways:
        //: Label of the notes template picker row for a list of key takeaways.
        return QCoreApplication::translate("NotesTemplate", "Key takeaways");
    case NotesTemplate::generalNotes:
        //: Label of the notes template picker row for general meeting notes.
        return QCoreApplication::translate("NotesTemplate", "General notes");
    }
    return {};
}

// The languages other than `automatic` are named in their own language, the same in every locale.
QString displayName(NotesLanguageOverride value)
{
    switch (value) {
    case NotesLanguageOverride::automatic:
        //: Label of the notes language picker row that writes notes in the transcript's language.
        return QCoreApplication::translate("NotesLanguageOverride", "Match transcription");
    case NotesLanguageOverride::spanish: return QStringLiteral("Español");
    case NotesLanguageOverride::english: return QStringLiteral("English");
    case NotesLanguageOverride::portuguese: return QStringLiteral("Português");
    case NotesLanguageOverride::french: return QStringLiteral("Français");
    case NotesLanguageOverride::german: return QStringLiteral("Deutsch");
    case NotesLanguageOverride::italian: return QStringLiteral("Italiano");
    }
    return {};
}

std::optional<QString> promptLanguageName(NotesLanguageOverride value)
{
    switch (value) {
    case NotesLanguageOverride::automatic: return std::nullopt;
    case NotesLanguageOverride::spanish: return QStringLiteral("Spanish");
    case NotesLanguageOverride::english: return QStringLiteral("English");
    case NotesLanguageOverride::portuguese: return QStringLiteral("Portuguese");
    case NotesLanguageOverride::french: return QStringLiteral("French");
    case NotesLanguageOverride::german: return QStringLiteral("German");
    case NotesLanguageOverride::italian: return QStringLiteral("Italian");
    }
    return std::nullopt;
}

namespace {
// A decimal 32-bit unsigned number with one optional leading sign, ASCII digits
// only; a minus sign is allowed only before a zero value.
std::optional<quint32> parseDisplayId(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + static_cast<quint64>(c.unicode() - u'0');
        if (value > std::numeric_limits<quint32>::max())
            return std::nullopt;
    }
    if (negative && value != 0)
        return std::nullopt;
    return static_cast<quint32>(value);
}
}

RecordDisplayChoice RecordDisplayChoice::fromStoredValue(QStringView text)
{
    if (text == u"active" || text.isEmpty())
        return active();
    const std::optional<quint32> displayId = parseDisplayId(text);
    return displayId ? specific(*displayId) : active();
}

QString RecordDisplayChoice::storedValue() const
{
    return m_displayId ? QString::number(*m_displayId) : QStringLiteral("active");
}

size_t qHash(const RecordDisplayChoice& choice, size_t seed) noexcept
{
    // `active` and `specific(0)` must differ: hash the flag along with the id.
    return qHashMulti(seed, choice.isActive(), choice.displayId().value_or(0));
}
