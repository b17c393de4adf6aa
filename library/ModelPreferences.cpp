#include "library/ModelPreferences.h"

#include "platform/SettingsStore.h"

namespace {
using namespace Qt::Literals::StringLiterals;

struct StringSetting {
    QLatin1StringView key;
    QLatin1StringView fallback;
};

struct BoolSetting {
    QLatin1StringView key;
    bool fallback;
};

// The stored settings: key and the default that applies while the key is absent.
namespace stored {
constexpr StringSetting tier{"modelTier"_L1, "balanced"_L1};
constexpr StringSetting source{"transcriptionSource"_L1, "openAIAPI"_L1};
constexpr StringSetting localModel{"localWhisperModel"_L1, "openai_whisper-large-v3-v20240930_turbo"_L1};
constexpr StringSetting audioSource{"audioSource"_L1, "both"_L1};
constexpr BoolSetting recordScreen{"recordScreen"_L1, true};
constexpr StringSetting recordingQuality{"recordingQuality"_L1, "standard"_L1};
constexpr BoolSetting diarization{"diarizationEnabled"_L1, false};
constexpr BoolSetting speakerAutoIdentify{"speakerAutoIdentify"_L1, true};
constexpr StringSetting recordDisplay{"recordDisplayChoice"_L1, "active"_L1};
constexpr StringSetting notesEngine{"notesEngine"_L1, "auto"_L1};
constexpr StringSetting notesTemplate{"notesTemplate"_L1, "briefing"_L1};
constexpr StringSetting notesLanguage{"notesLanguageOverride"_L1, "auto"_L1};
constexpr BoolSetting autoGenerateNotes{"autoGenerateNotes"_L1, false};
constexpr StringSetting screenCastToken{"screenCastRestoreToken"_L1, ""_L1};
constexpr StringSetting screenCastSize{"screenCastScreenSize"_L1, ""_L1};
}

QString read(const SettingsStore& store, const StringSetting& setting)
{
    return store.stringValue(setting.key).value_or(setting.fallback);
}

bool read(const SettingsStore& store, const BoolSetting& setting)
{
    return store.boolValue(setting.key).value_or(setting.fallback);
}

// The fallback is the case the setting's default names, so an absent key and an
// unknown text read alike.
template <typename E>
E parsed(const QString& raw, E fallback)
{
    return fromRawValue<E>(raw).value_or(fallback);
}
}

ModelPreferences::ModelPreferences(SettingsStore& store, QObject* parent)
    : QObject(parent), m_store(store)
{
}

QString ModelPreferences::rawTier() const { return read(m_store, stored::tier); }
void ModelPreferences::setRawTier(const QString& value) { m_store.setString(stored::tier.key, value); }
QString ModelPreferences::rawSource() const { return read(m_store, stored::source); }
void ModelPreferences::setRawSource(const QString& value) { m_store.setString(stored::source.key, value); }
QString ModelPreferences::rawLocalModel() const { return read(m_store, stored::localModel); }
void ModelPreferences::setRawLocalModel(const QString& value) { m_store.setString(stored::localModel.key, value); }
QString ModelPreferences::rawAudioSource() const { return read(m_store, stored::audioSource); }
void ModelPreferences::setRawAudioSource(const QString& value) { m_store.setString(stored::audioSource.key, value); }
bool ModelPreferences::rawRecordScreen() const { return read(m_store, stored::recordScreen); }
void ModelPreferences::setRawRecordScreen(bool value) { m_store.setBool(stored::recordScreen.key, value); }
QString ModelPreferences::rawRecordingQuality() const { return read(m_store, stored::recordingQuality); }
void ModelPreferences::setRawRecordingQuality(const QString& value) { m_store.setString(stored::recordingQuality.key, value); }
bool ModelPreferences::rawDiarization() const { return read(m_store, stored::diarization); }
void ModelPreferences::setRawDiarization(bool value) { m_store.setBool(stored::diarization.key, value); }
bool ModelPreferences::rawSpeakerAutoIdentify() const { return read(m_store, stored::speakerAutoIdentify); }
void ModelPreferences::setRawSpeakerAutoIdentify(bool value) { m_store.setBool(stored::speakerAutoIdentify.key, value); }
QString ModelPreferences::rawRecordDisplay() const { return read(m_store, stored::recordDisplay); }
void ModelPreferences::setRawRecordDisplay(const QString& value) { m_store.setString(stored::recordDisplay.key, value); }
QString ModelPreferences::rawNotesEngine() const { return read(m_store, stored::notesEngine); }
void ModelPreferences::setRawNotesEngine(const QString& value) { m_store.setString(stored::notesEngine.key, value); }
QString ModelPreferences::rawNotesTemplate() const { return read(m_store, stored::notesTemplate); }
void ModelPreferences::setRawNotesTemplate(const QString& value) { m_store.setString(stored::notesTemplate.key, value); }
QString ModelPreferences::rawNotesLanguage() const { return read(m_store, stored::notesLanguage); }
void ModelPreferences::setRawNotesLanguage(const QString& value) { m_store.setString(stored::notesLanguage.key, value); }
bool ModelPreferences::rawAutoGenerateNotes() const { return read(m_store, stored::autoGenerateNotes); }
void ModelPreferences::setRawAutoGenerateNotes(bool value) { m_store.setBool(stored::autoGenerateNotes.key, value); }

ModelTier ModelPreferences::modelTier() const { return parsed(rawTier(), ModelTier::balanced); }
void ModelPreferences::setModelTier(ModelTier value)
{
    setRawTier(rawValue(value));
    emit changed();
}

TranscriptionSource ModelPreferences::transcriptionSource() const
{
    return parsed(rawSource(), TranscriptionSource::openAIAPI);
}
void ModelPreferences::setTranscriptionSource(TranscriptionSource value)
{
    setRawSource(rawValue(value));
    emit changed();
}

LocalWhisperModel ModelPreferences::localWhisperModel() const
{
    return parsed(rawLocalModel(), LocalWhisperModel::largeV3Turbo);
}
void ModelPreferences::setLocalWhisperModel(LocalWhisperModel value)
{
    setRawLocalModel(rawValue(value));
    emit changed();
}

std::optional<LocalWhisperModel> ModelPreferences::chosenLocalWhisperModel() const
{
    const std::optional<QString> raw = m_store.stringValue(stored::localModel.key);
    return raw ? fromRawValue<LocalWhisperModel>(*raw) : std::nullopt;
}

AudioSource ModelPreferences::audioSource() const { return parsed(rawAudioSource(), AudioSource::both); }
void ModelPreferences::setAudioSource(AudioSource value)
{
    setRawAudioSource(rawValue(value));
    emit changed();
}

bool ModelPreferences::recordScreen() const { return rawRecordScreen(); }
void ModelPreferences::setRecordScreen(bool value)
{
    setRawRecordScreen(value);
    emit changed();
}

RecordingQuality ModelPreferences::recordingQuality() const
{
    return parsed(rawRecordingQuality(), RecordingQuality::standard);
}
void ModelPreferences::setRecordingQuality(RecordingQuality value)
{
    setRawRecordingQuality(rawValue(value));
    emit changed();
}

bool ModelPreferences::diarizationEnabled() const { return rawDiarization(); }
void ModelPreferences::setDiarizationEnabled(bool value)
{
    setRawDiarization(value);
    emit changed();
}

bool ModelPreferences::speakerAutoIdentify() const { return rawSpeakerAutoIdentify(); }
void ModelPreferences::setSpeakerAutoIdentify(bool value)
{
    setRawSpeakerAutoIdentify(value);
    emit changed();
}

RecordDisplayChoice ModelPreferences::recordDisplayChoice() const
{
    return RecordDisplayChoice::fromStoredValue(rawRecordDisplay());
}
void ModelPreferences::setRecordDisplayChoice(const RecordDisplayChoice& value)
{
    setRawRecordDisplay(value.storedValue());
    emit changed();
}

NotesEngine ModelPreferences::notesEngine() const { return parsed(rawNotesEngine(), NotesEngine::automatic); }
void ModelPreferences::setNotesEngine(NotesEngine value)
{
    setRawNotesEngine(rawValue(value));
    emit changed();
}

NotesTemplate ModelPreferences::notesTemplate() const
{
    return parsed(rawNotesTemplate(), NotesTemplate::briefing);
}
void ModelPreferences::setNotesTemplate(NotesTemplate value)
{
    setRawNotesTemplate(rawValue(value));
    emit changed();
}

NotesLanguageOverride ModelPreferences::notesLanguageOverride() const
{
    return parsed(rawNotesLanguage(), NotesLanguageOverride::automatic);
}
void ModelPreferences::setNotesLanguageOverride(NotesLanguageOverride value)
{
    setRawNotesLanguage(rawValue(value));
    emit changed();
}

bool ModelPreferences::autoGenerateNotes() const { return rawAutoGenerateNotes(); }
void ModelPreferences::setAutoGenerateNotes(bool value)
{
    setRawAutoGenerateNotes(value);
    emit changed();
}

QString ModelPreferences::screenCastRestoreToken() const { return read(m_store, stored::screenCastToken); }

QSize ModelPreferences::screenCastScreenSize() const
{
    // Stored as "<width>x<height>".
    const QStringList parts = read(m_store, stored::screenCastSize).split(QLatin1Char('x'));
    if (parts.size() != 2)
        return {};
    return QSize(parts[0].toInt(), parts[1].toInt());
}

void ModelPreferences::setScreenCastGrant(const QString& restoreToken, QSize screenSize)
{
    m_store.setString(stored::screenCastToken.key, restoreToken);
    m_store.setString(stored::screenCastSize.key,
                      screenSize.isEmpty() ? QString()
                                           : QStringLiteral("%1x%2").arg(screenSize.width()).arg(screenSize.height()));
    emit changed();
}

