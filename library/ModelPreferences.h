#pragma once

#include "library/SettingCodec.h"
#include "library/SettingsTable.h"

#include <QObject>

#include <optional>
#include <type_traits>

// The settings of SettingsTable.h, read and written through the settings store
// it is made over. A read gives the setting's default while its key is absent
// or holds nothing the setting's type reads (a text that names no case), and
// never writes it. Nothing is cached: every read asks the store, so reads are
// safe from any thread. A setter stores the value, then emits changed(). The
// application object makes the one the program uses and hands it to whoever
// reads the settings; the store must outlive it.
class ModelPreferences : public QObject {
    Q_OBJECT
public:
    explicit ModelPreferences(SettingsStore& store, QObject* parent = nullptr);

    template <typename T>
    T value(const StoredSetting<T>& setting) const
    {
        return stored(setting).value_or(setting.fallback);
    }
    // The stored value when there is one the setting's type reads; nothing while the default applies.
    template <typename T>
    std::optional<T> stored(const StoredSetting<T>& setting) const
    {
        return SettingCodec<T>::read(m_store, setting.key);
    }
    template <typename T>
    void setValue(const StoredSetting<T>& setting, const std::type_identity_t<T>& value)
    {
        write(setting, value);
        emit changed();
    }

    // Each setting of the table by name.
    ModelTier modelTier() const { return value(Setting::modelTier); }
    void setModelTier(ModelTier tier) { setValue(Setting::modelTier, tier); }
    TranscriptionSource transcriptionSource() const { return value(Setting::transcriptionSource); }
    void setTranscriptionSource(TranscriptionSource source) { setValue(Setting::transcriptionSource, source); }
    LocalWhisperModel localWhisperModel() const { return value(Setting::localWhisperModel); }
    void setLocalWhisperModel(LocalWhisperModel model) { setValue(Setting::localWhisperModel, model); }
    // The local model the user chose, when one is stored and names a model.
    std::optional<LocalWhisperModel> chosenLocalWhisperModel() const { return stored(Setting::localWhisperModel); }
    AudioSource audioSource() const { return value(Setting::audioSource); }
    void setAudioSource(AudioSource source) { setValue(Setting::audioSource, source); }
    bool recordScreen() const { return value(Setting::recordScreen); }
    void setRecordScreen(bool record) { setValue(Setting::recordScreen, record); }
    RecordingQuality recordingQuality() const { return value(Setting::recordingQuality); }
    void setRecordingQuality(RecordingQuality quality) { setValue(Setting::recordingQuality, quality); }
    bool diarizationEnabled() const { return value(Setting::diarizationEnabled); }
    void setDiarizationEnabled(bool enabled) { setValue(Setting::diarizationEnabled, enabled); }
    bool speakerAutoIdentify() const { return value(Setting::speakerAutoIdentify); }
    void setSpeakerAutoIdentify(bool identify) { setValue(Setting::speakerAutoIdentify, identify); }
    RecordDisplayChoice recordDisplayChoice() const { return value(Setting::recordDisplayChoice); }
    void setRecordDisplayChoice(const RecordDisplayChoice& choice) { setValue(Setting::recordDisplayChoice, choice); }
    NotesEngine notesEngine() const { return value(Setting::notesEngine); }
    void setNotesEngine(NotesEngine engine) { setValue(Setting::notesEngine, engine); }
    NotesTemplate notesTemplate() const { return value(Setting::notesTemplate); }
    void setNotesTemplate(NotesTemplate shape) { setValue(Setting::notesTemplate, shape); }
    NotesLanguageOverride notesLanguageOverride() const { return value(Setting::notesLanguageOverride); }
    void setNotesLanguageOverride(NotesLanguageOverride language) { setValue(Setting::notesLanguageOverride, language); }
    bool autoGenerateNotes() const { return value(Setting::autoGenerateNotes); }
    void setAutoGenerateNotes(bool generate) { setValue(Setting::autoGenerateNotes, generate); }

    QString screenCastRestoreToken() const { return value(Setting::screenCastRestoreToken); }
    QSize screenCastScreenSize() const { return value(Setting::screenCastScreenSize); }
    // Stores both halves of a grant, then announces once.
    void setScreenCastGrant(const QString& restoreToken, QSize screenSize);

signals:
    void changed();

private:
    template <typename T>
    void write(const StoredSetting<T>& setting, const T& value)
    {
        SettingCodec<T>::write(m_store, setting.key, value);
    }

    SettingsStore& m_store;
};
