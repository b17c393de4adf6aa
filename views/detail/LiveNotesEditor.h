#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <optional>

class BusySpinner;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class RecordingStore;
class RoundedBox;

// The user's own notes of one meeting, during the recording and after. Edits a
// copy of the text and writes it into the meeting 0.4 s after the last change
// (at once when the editor leaves the screen); detects the notes' language
// 1.2 s after the last change. Every pending write is bound to the meeting the
// text was typed for, so a new meeting id never receives another's text.
// Writes go through the store to the meeting found again by id; a meeting no
// longer there is skipped without a message. Main thread.
class LiveNotesEditor : public QWidget {
    Q_OBJECT
public:
    LiveNotesEditor(const QUuid& recordingId, bool isLive, int minHeight, RecordingStore& store,
                    QWidget* parent = nullptr);
    ~LiveNotesEditor() override;

    // Shows another meeting's notes; a change not yet written goes to its own meeting first.
    void setRecordingId(const QUuid& recordingId);
    const QUuid& recordingId() const { return m_recordingId; }

    QPlainTextEdit* editor() const { return m_editor; }
    bool isSaving() const { return m_savingInFlight; }
    const std::optional<QString>& detectedLanguage() const { return m_detectedLanguage; }

    // The detector's verdict for notes: a code at confidence 0.6 or more.
    static std::optional<QString> detectNotesLanguage(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHBoxLayout* makeHeader();
    RoundedBox* makeEditorBox(int minHeight);
    QWidget* makeLanguageRow();
    void makeTimers();
    void load();
    void textChanged();
    void saveNow(const QUuid& recordingId, const QString& text);
    void applyDetection(const QUuid& recordingId, const std::optional<QString>& language);
    void flushPendingSave();
    void storeChanged();
    void refreshChrome();

    QUuid m_recordingId;
    bool m_isLive;
    RecordingStore& m_store;
    bool m_savingInFlight = false;
    std::optional<QString> m_detectedLanguage;
    QString m_watchedNotes;

    QTimer m_saveTimer;
    QUuid m_saveTarget;
    QString m_saveText;
    QTimer m_languageTimer;
    QUuid m_languageTarget;
    QString m_languageText;

    QPlainTextEdit* m_editor = nullptr;
    RoundedBox* m_box = nullptr;
    BusySpinner* m_spinner = nullptr;
    QLabel* m_savingLabel = nullptr;
    QLabel* m_savedIcon = nullptr;
    QLabel* m_savedLabel = nullptr;
    QWidget* m_languageRow = nullptr;
    QLabel* m_languageLabel = nullptr;
};
