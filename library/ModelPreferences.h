#pragma once

#include "library/LocalWhisperModel.h"
#include "library/SettingsEnums.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <optional>

class SettingsStore;

// The engine, recording and notes settings, each under a plain key of the
// settings store it is made over, with a default that applies while the key is
// absent (a read never writes it). Nothing is cached: every read asks the store,
// so reads are safe from any thread. Typed setters store the raw value, then
// emit changed(). The application object makes the one the program uses and
// hands it to whoever reads the settings; the store must outlive it.
class ModelPreferences : public QObject {
    Q_OBJECT
public:
    explicit ModelPreferences(SettingsStore& store, QObject* parent = nullptr);

    // Raw stored values.
    QString rawTier() const;
    void setRawTier(const QString& value);
    QString rawSource() const;
    void setRawSource(const QString& value);
    QString rawLocalModel() const;
    void setRawLocalModel(const QString& value);
    QString rawAudioSource() const;
    void setRawAudioSource(const QString& value);
    bool rawRecordScreen() const;
    void setRawRecordScreen(bool value);
    QString rawRecordingQuality() const;
    void setRawRecordingQuality(const QString& value);
    bool rawDiarization() const;
    void setRawDiarization(bool value);
    bool rawSpeakerAutoIdentify() const;
    void setRawSpeakerAutoIdentify(bool value);
    QString rawRecordDisplay() const;
    void setRawRecordDisplay(const QString& value);
    QString rawNotesEngine() const;
    void setRawNotesEngine(const QString& value);
    QString rawNotesTemplate() const;
    void setRawNotesTemplate(const QString& value);
    QString rawNotesLanguage() const;
    void setRawNotesLanguage(const QString& value);
    bool rawAutoGenerateNotes() const;
    void setRawAutoGenerateNotes(bool value);

    // Typed views; a stored text that names no case reads as the default's case.
    ModelTier modelTier() const;
    void setModelTier(ModelTier value);
    TranscriptionSource transcriptionSource() const;
    void setTranscriptionSource(TranscriptionSource value);
    LocalWhisperModel localWhisperModel() const;
    void setLocalWhisperModel(LocalWhisperModel value);
    // The local model the user chose, when one is stored and names a model;
    // nothing while the default applies.
    std::optional<LocalWhisperModel> chosenLocalWhisperModel() const;
    AudioSource audioSource() const;
    void setAudioSource(AudioSource value);
    bool recordScreen() const;
    void setRecordScreen(bool value);
    RecordingQuality recordingQuality() const;
    void setRecordingQuality(RecordingQuality value);
    bool diarizationEnabled() const;
    void setDiarizationEnabled(bool value);
    bool speakerAutoIdentify() const;
    void setSpeakerAutoIdentify(bool value);
    RecordDisplayChoice recordDisplayChoice() const;
    void setRecordDisplayChoice(const RecordDisplayChoice& value);
    NotesEngine notesEngine() const;
    void setNotesEngine(NotesEngine value);
    NotesTemplate notesTemplate() const;
    void setNotesTemplate(NotesTemplate value);
    NotesLanguageOverride notesLanguageOverride() const;
    void setNotesLanguageOverride(NotesLanguageOverride value);
    bool autoGenerateNotes() const;
    void setAutoGenerateNotes(bool value);

    // The screen the desktop's ScreenCast portal granted last (Wayland): the
    // token that restores that grant without asking (empty: none) and the
    // screen's size (empty when the portal did not say).
    QString screenCastRestoreToken() const;
    QSize screenCastScreenSize() const;
    void setScreenCastGrant(const QString& restoreToken, QSize screenSize);

signals:
    void changed();

private:
    SettingsStore& m_store;
};
