#pragma once

#include "library/Recording.h"
#include "library/SettingsEnums.h"
#include "transcription/TranscriptionManager.h"

#include <QWidget>

#include <functional>
#include <optional>

class KeyStore;
class ModelPreferences;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class RecordingStore;
class TranscriptionProgressView;

// The Transcript tab: a header (export menu, language, Transcribe or
// Re-transcribe) over the job's progress or failure card, when there is one,
// and the stored transcript (speaker turns or plain text), which stays in view
// beside them; the empty state when there is neither. It starts no work
// itself: requests go to `onTranscribe`, exports to the save dialog, and a
// speaker rename is saved into the meeting found again in the store. A request
// refused while another meeting is transcribed says so until that job ends;
// one for a meeting whose media file is gone is not made, and says why. A
// failed speaker naming is one quiet line above the speakers it left unnamed.
// Main thread.
class TranscriptPanel : public QWidget {
    Q_OBJECT
public:
    enum class LanguageChoice { automatic, spanish, english };
    // The code sent with a request: none for Auto.
    static std::optional<QString> languageCode(LanguageChoice choice);

    struct Inputs {
        Recording recording;
        bool isTranscribing = false;
        std::optional<QString> failureMessage;
        TranscriptionManager::Status status;
        // Why naming the speakers failed, said beside the transcript while a speaker is unnamed.
        std::optional<QString> namingFailure = std::nullopt;
    };
    // False when the request was refused because another transcription runs.
    using TranscribeRequest = std::function<bool(std::optional<QString>, std::optional<TranscriptionSource>)>;

    // The empty state names the engine `preferences` chooses now.
    TranscriptPanel(Inputs inputs, TranscribeRequest onTranscribe, std::function<void()> onDismissError,
                    RecordingStore& store, KeyStore& keys, const ModelPreferences& preferences,
                    QWidget* parent = nullptr);

    // The detail view's newest values; the language choice is kept. The media
    // file is looked at again also when nothing else changed.
    void setInputs(Inputs inputs);
    // Looks at the media file again: one put back (or gone) since the header
    // was built enables (or disables) the transcription control.
    void recheckMedia();
    LanguageChoice languageChoice() const;
    void setLanguageChoice(LanguageChoice choice);

    // Trims the name; an empty one removes the speaker's entry, and an empty map
    // is stored as absent. Saves the meeting found again by id; a meeting no
    // longer in the store is left alone.
    static void renameSpeaker(RecordingStore& store, const QUuid& recordingId, const QString& speakerId,
                              const QString& name);

signals:
    // The progress card's Cancel, while the transcription waits for its model's download or its audio.
    void cancelRequested();

private:
    enum class Notice { none, busy, mediaMissing };

    void rebuild();
    void rebuildHeader();
    void rebuildJobCard();
    void rebuildTranscript();
    QWidget* makeTranscript();
    QWidget* makeEmptyState();
    bool mediaIsMissing() const;
    void request(std::optional<TranscriptionSource> source);
    void showNotice(Notice notice);
    void updateNamingNote();
    void exportTranscript(int format);

    Inputs m_inputs;
    TranscribeRequest m_onTranscribe;
    std::function<void()> m_onDismissError;
    RecordingStore& m_store;
    KeyStore& m_keys;
    const ModelPreferences& m_preferences;
    QHBoxLayout* m_header = nullptr;
    QComboBox* m_language = nullptr;
    QLabel* m_notice = nullptr;
    Notice m_noticeShown = Notice::none;
    // Whether the header was built without the media file.
    bool m_mediaMissing = false;
    // Right above the transcript, below the job's card.
    QLabel* m_namingNote = nullptr;
    // The running job's progress or its failure; none without either.
    QWidget* m_jobCard = nullptr;
    TranscriptionProgressView* m_progress = nullptr;
    // The stored transcript, or the empty state.
    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout = nullptr;
};
