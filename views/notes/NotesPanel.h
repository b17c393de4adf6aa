#pragma once

#include "languagemodels/ChatEngineResolver.h"
#include "library/Recording.h"

#include <QPointer>
#include <QWidget>

class ClarificationPanel;
class EmptyState;
class ErrorBanner;
class GeneratingProgressView;
class MapReduceProgress;
class ModelPreferences;
class NotesContentView;
class NotesManager;
class KeyStore;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class RecordingStore;
class RefinementProgressView;

// The Notes tab of a meeting: template choice, generate and regenerate, the
// meeting's own extra prompt, the user's personal notes, refinement with
// clarifying questions, and export. Holds no notes logic: work goes to the
// NotesManager, the prompt is saved into the store's current copy of the
// meeting, and what is shown follows the manager's two statuses and the meeting
// value the owner hands in. Stored notes stay in view whatever runs or failed:
// a generation's progress or failure shows above them, a refinement's below.
// Main thread.
class NotesPanel : public QWidget {
    Q_OBJECT
public:
    struct Services {
        NotesManager& notes;
        RecordingStore& store;
        KeyStore& keys;
        ModelPreferences& preferences;
        MapReduceProgress& progress;
        ChatEngines engines;  // names the engine in the header
    };

    NotesPanel(Services services, QWidget* parent = nullptr);

    // The meeting to show; the owner hands in the store's updated value after each save.
    void setRecording(const Recording& recording);
    // The owner's personal-notes editor for this meeting, shown in place of
    // "Add your notes…" once the user asks for it (or when the meeting has notes of its own).
    void setPersonalNotesEditor(QWidget* editor);

    // The meeting's notes template differs from the chosen one.
    bool templateIsStale() const;
    void savePrompt();
    void regenerate();

private:
    void reloadFromRecording();
    void refresh();
    void refreshHeader(bool generating, bool refining, bool asking);
    void refreshMeetingCard();
    void refreshPromptEditor();
    void refreshGeneration(bool generating);
    void refreshRefinement(bool refining, const std::optional<QList<ClarificationQuestion>>& questions);
    void buildHeader(QVBoxLayout* layout);
    void buildMeetingCard(QVBoxLayout* layout);
    void buildPromptEditor(QVBoxLayout* layout);
    void buildContent(QVBoxLayout* layout);
    QString storedPrompt() const;
    void showQuestions(const std::optional<QList<ClarificationQuestion>>& questions);
    // Generation shows its progress and failure above the notes, refinement its
    // progress, questions and failure below them: each is scrolled into view of
    // the enclosing scroll area as it appears. `last` is what was shown before.
    static void bringIntoView(QPointer<QWidget>& last, QWidget* shown);
    std::optional<Recording> withPrompt(const QString& draft) const;

    Services m_services;
    Recording m_recording;
    bool m_shown = false;
    bool m_promptExpanded = false;
    bool m_showContextEditor = false;
    std::optional<MeetingNotes> m_shownNotes;

    QLabel* m_engineCaption = nullptr;
    QToolButton* m_templateButton = nullptr;
    QLabel* m_templateName = nullptr;
    QLabel* m_staleDot = nullptr;
    QToolButton* m_export = nullptr;
    QToolButton* m_refine = nullptr;
    QToolButton* m_regenerate = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_started = nullptr;
    QLabel* m_duration = nullptr;
    QLabel* m_language = nullptr;
    QLabel* m_participants = nullptr;
    QToolButton* m_addNotes = nullptr;
    QWidget* m_personalNotes = nullptr;
    QVBoxLayout* m_personalNotesSlot = nullptr;
    QLabel* m_promptToggleArrow = nullptr;
    QLabel* m_promptSaved = nullptr;
    QWidget* m_promptEditor = nullptr;
    QPlainTextEdit* m_promptDraft = nullptr;
    QPushButton* m_savePrompt = nullptr;
    GeneratingProgressView* m_generating = nullptr;
    ErrorBanner* m_notesError = nullptr;
    NotesContentView* m_content = nullptr;
    EmptyState* m_empty = nullptr;
    QLabel* m_emptyHint = nullptr;
    QPushButton* m_generate = nullptr;
    RefinementProgressView* m_refining = nullptr;
    QVBoxLayout* m_questionsSlot = nullptr;
    ClarificationPanel* m_questions = nullptr;
    ErrorBanner* m_refineError = nullptr;
    QPointer<QWidget> m_generationShown;
    QPointer<QWidget> m_refinementShown;
};
