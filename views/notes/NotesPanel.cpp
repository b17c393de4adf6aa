/*
 * Builds the Notes tab once, in the constructor, and afterwards keeps it in step through
 * refresh(). refresh() reads the NotesManager's per-meeting state, the held meeting and the
 * preferences, then sets every widget's visibility and text. It runs on each manager status,
 * preference and key-availability signal, and after every setRecording. Buttons hand work to the
 * manager as detached tasks, and an unsaved prompt draft is first written into the store's current
 * copy of the meeting. The draft, the prompt's expanded state and the personal-notes toggle are
 * reset only when a different meeting arrives, so they survive the owner handing in updated
 * copies.
 */
#include "views/notes/NotesPanel.h"

#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "notes/NotesManager.h"
#include "views/common/DetachedTask.h"
#include "views/common/EmptyState.h"
#include "views/common/ErrorBanner.h"
#include "views/common/FormatDate.h"
#include "views/common/FormatDuration.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"
#include "views/export/ExportSavePanel.h"
#include "views/notes/ClarificationPanel.h"
#include "views/notes/NotesContentView.h"
#include "views/notes/NotesProgressViews.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

namespace {

// Flat tool button with its icon beside the text, used for the header actions and for "Add your
// notes…".
QToolButton* borderless(const QString& text, const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(symbolIcon(symbol));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

// An icon and a secondary caption, as the meeting card lists its facts; the
// caption knows its icon, so both hide together.
QLabel* addFact(QHBoxLayout* row, const QString& symbol, QWidget* parent)
{
    QLabel* icon = symbolLabel(symbol, 12, parent);
    row->addWidget(icon);
    QLabel* label = plainLabel(QString(), TextStyle::caption, parent);
    setTextColor(label, emphasisColor(parent, TextEmphasis::secondary));
    label->setProperty("symbol", QVariant::fromValue(icon));
    row->addWidget(label);
    row->addSpacing(6);
    return label;
}

// Pairs a menu heading with the integer that is passed to ExportSections::fromInt. Titles are only
// marked for translation here and are translated by tr() when the menu is built.
struct ExportSectionChoice {
    const char* title;
    int sections;
};
const ExportSectionChoice exportChoices[] = {
    {QT_TRANSLATE_NOOP("NotesPanel", "Notes only"), 3},
    {QT_TRANSLATE_NOOP("NotesPanel", "Notes + transcript"), 7},
    {QT_TRANSLATE_NOOP("NotesPanel", "Everything (incl. chat)"), 15},
};

}  // namespace

// Widgets go in top to bottom in on-screen order: header, meeting card, the "Add your notes…"
// button with the slot for the owner's editor, the prompt editor, then generation, notes and
// refinement content. The final stretch keeps everything packed at the top.
NotesPanel::NotesPanel(Services services, QWidget* parent) : QWidget(parent), m_services(services)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    buildHeader(layout);
    buildMeetingCard(layout);

    m_addNotes = borderless(tr("Add your notes…"), QStringLiteral("note.text"), this);
    m_addNotes->setToolTip(tr("Add context for the AI notes — agenda, who's who, what to focus on"));
    // Reveals the personal-notes editor in place of this button; the flag stays set until a
    // different meeting is loaded.
    connect(m_addNotes, &QToolButton::clicked, this, [this] {
        m_showContextEditor = true;
        refresh();
    });
    layout->addWidget(m_addNotes);
    m_personalNotesSlot = new QVBoxLayout();
    layout->addLayout(m_personalNotesSlot);

    buildPromptEditor(layout);
    buildContent(layout);
    layout->addStretch(1);

    // Any change in generation or refinement status, preferences or key availability redraws the
    // whole panel, because visibility depends on all of them together.
    connect(&m_services.notes, &NotesManager::statusChanged, this, &NotesPanel::refresh);
    connect(&m_services.notes, &NotesManager::refinementStatusChanged, this, &NotesPanel::refresh);
    connect(&m_services.preferences, &ModelPreferences::changed, this, &NotesPanel::refresh);
    connect(&m_services.keys, &KeyStore::hasOpenAIChanged, this, &NotesPanel::refresh);
    connect(&m_services.keys, &KeyStore::hasAnthropicChanged, this, &NotesPanel::refresh);
}

void NotesPanel::buildHeader(QVBoxLayout* layout)
{
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(plainLabel(tr("Notes"), TextStyle::headline, this));
    m_engineCaption = plainLabel(QString(), TextStyle::caption, this);
    setTextColor(m_engineCaption, emphasisColor(this, TextEmphasis::secondary));
    header->addWidget(m_engineCaption);

    m_templateButton = new QToolButton(this);
    m_templateButton->setAutoRaise(true);
    // InstantPopup opens the menu on any click; the style sheet hides the default arrow because a
    // chevron label is drawn instead.
    m_templateButton->setPopupMode(QToolButton::InstantPopup);
    m_templateButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    // The button's face is a layout of child labels rather than its own text, so the name and the
    // stale dot can change separately. refreshHeader resizes the button to this layout after each
    // change.
    auto* label = new QHBoxLayout(m_templateButton);
    label->setContentsMargins(6, 2, 6, 2);
    label->setSpacing(4);
    label->addWidget(symbolLabel(QStringLiteral("doc.text"), 12, m_templateButton));
    m_templateName = plainLabel(QString(), TextStyle::caption, m_templateButton);
    setTextColor(m_templateName, emphasisColor(this, TextEmphasis::secondary));
    label->addWidget(m_templateName);
    m_staleDot = new QLabel(m_templateButton);
    m_staleDot->setFixedSize(6, 6);
    m_staleDot->setStyleSheet(QStringLiteral("background: #e67e22; border-radius: 3px;"));
    label->addWidget(m_staleDot);
    label->addWidget(symbolLabel(QStringLiteral("chevron.down"), 10, m_templateButton));
    auto* templates = new QMenu(m_templateButton);
    // Each action stores the template's raw value so refreshHeader can tick the chosen one.
    // Choosing only changes the preference, whose changed signal leads back to refresh; stored
    // notes keep their template until regenerated, which templateIsStale reports.
    for (const NotesTemplate choice : allCases<NotesTemplate>()) {
        QAction* item = templates->addAction(displayName(choice));
        item->setData(rawValue(choice));
        connect(item, &QAction::triggered, this, [this, choice] { m_services.preferences.setNotesTemplate(choice); });
    }
    m_templateButton->setMenu(templates);
    header->addWidget(m_templateButton);
    header->addStretch();

    m_export = borderless(tr("Export"), QStringLiteral("square.and.arrow.up"), this);
    m_export->setPopupMode(QToolButton::InstantPopup);
    m_export->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto* exports = new QMenu(m_export);
    // One menu section per export scope, each listing every export format.
    for (const ExportSectionChoice& choice : exportChoices) {
        exports->addSection(tr(choice.title));
        for (const ExportFormat format : allCases<ExportFormat>()) {
            QAction* item = exports->addAction(displayName(format));
            connect(item, &QAction::triggered, this, [this, format, sections = choice.sections] {
                // A capture-free lambda is called on the spot, so its arguments, including a copy
                // of the meeting as it is at click time, live in the coroutine frame. Captured
                // state would instead die with the temporary lambda object while the save panel is
                // still open.
                startDetached([](QWidget* owner, Recording recording, ExportSections selection,
                                 ExportFormat chosen) -> QCoro::Task<> {
                    auto saving = presentSavePanel(owner, std::move(recording), selection, chosen);
                    co_await saving;
                }(this, m_recording, ExportSections::fromInt(sections), format));
            });
        }
    }
    m_export->setMenu(exports);
    header->addWidget(m_export);

    m_refine = borderless(tr("Refine notes"), QStringLiteral("sparkles"), this);
    m_refine->setToolTip(tr("Run an AI critic pass and ask clarifying questions, then revise."));
    // Refinement runs on the meeting as held at click time and saves through the store.
    connect(m_refine, &QToolButton::clicked, this,
            [this] { startDetached(m_services.notes.startRefinement(m_recording, m_services.store)); });
    header->addWidget(m_refine);
    m_regenerate = borderless(tr("Regenerate"), QStringLiteral("arrow.clockwise"), this);
    connect(m_regenerate, &QToolButton::clicked, this, &NotesPanel::regenerate);
    header->addWidget(m_regenerate);
    layout->addLayout(header);
}

void NotesPanel::buildMeetingCard(QVBoxLayout* layout)
{
    // The object name scopes the rounded, alternate-base background to the card frame alone.
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("meetingCard"));
    card->setStyleSheet(QStringLiteral("QFrame#meetingCard { background: palette(alternate-base); border-radius: 8px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(4);
    m_title = plainLabel(QString(), TextStyle::title3, card);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    auto* facts = new QHBoxLayout();
    facts->setSpacing(4);
    m_started = addFact(facts, QStringLiteral("calendar"), card);
    m_duration = addFact(facts, QStringLiteral("clock"), card);
    m_language = addFact(facts, QStringLiteral("text.bubble"), card);
    facts->addStretch();
    column->addLayout(facts);
    auto* people = new QHBoxLayout();
    people->setSpacing(4);
    m_participants = addFact(people, QStringLiteral("person.2"), card);
    people->addStretch();
    column->addLayout(people);
    layout->addWidget(card);
}

void NotesPanel::buildPromptEditor(QVBoxLayout* layout)
{
    auto* column = new QVBoxLayout();
    column->setSpacing(6);
    column->setContentsMargins(0, 0, 0, 4);
    auto* toggle = new QToolButton(this);
    toggle->setAutoRaise(true);
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(toggle);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(4);
    m_promptToggleArrow = new QLabel(toggle);
    row->addWidget(m_promptToggleArrow);
    QLabel* title = plainLabel(tr("Customize prompt"), TextStyle::caption, toggle);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    row->addWidget(title);
    m_promptSaved = plainLabel(QString(), TextStyle::caption2, toggle);
    setTextColor(m_promptSaved, emphasisColor(this, TextEmphasis::tertiary));
    row->addWidget(m_promptSaved);
    row->addStretch();
    // Makes the toggle at least as tall as the arrow and labels laid out inside it.
    toggle->setMinimumHeight(row->sizeHint().height());
    connect(toggle, &QToolButton::clicked, this, [this] {
        m_promptExpanded = !m_promptExpanded;
        refresh();
    });
    column->addWidget(toggle);

    m_promptEditor = new QWidget(this);
    auto* editor = new QVBoxLayout(m_promptEditor);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(6);
    m_promptDraft = new QPlainTextEdit(m_promptEditor);
    m_promptDraft->setMinimumHeight(80);
    m_promptDraft->setMaximumHeight(160);
    m_promptDraft->setFont(styledFont(TextStyle::body));
    // Save is visible only while the draft differs from the stored prompt. The comparison uses the
    // untrimmed draft against the trimmed stored value, so a trailing space alone brings Save
    // back.
    connect(m_promptDraft, &QPlainTextEdit::textChanged, this,
            [this] { m_savePrompt->setVisible(m_promptDraft->toPlainText() != storedPrompt()); });
    editor->addWidget(m_promptDraft);
    auto* hintRow = new QHBoxLayout();
    QLabel* hint = plainLabel(tr("Extra instructions appended to the notes prompt. Example: %1")
                                  .arg(QStringLiteral("\"Focus on technical decisions and identify who is the DRI for "
                                                      "each action item.\"")),
                              TextStyle::caption2, m_promptEditor);
    hint->setWordWrap(true);
    setTextColor(hint, emphasisColor(this, TextEmphasis::tertiary));
    hintRow->addWidget(hint, 1);
    m_savePrompt = new QPushButton(tr("Save"), m_promptEditor);
    connect(m_savePrompt, &QPushButton::clicked, this, &NotesPanel::savePrompt);
    hintRow->addWidget(m_savePrompt);
    editor->addLayout(hintRow);
    column->addWidget(m_promptEditor);
    layout->addLayout(column);
}

void NotesPanel::buildContent(QVBoxLayout* layout)
{
    m_generating = new GeneratingProgressView(m_services.progress, this);
    layout->addWidget(m_generating);
    // Dismissing the banner clears the manager's generation error for this panel.
    m_notesError = new ErrorBanner(tr("Couldn't generate notes"), QString(), [this] { m_services.notes.clearError(); }, this);
    layout->addWidget(m_notesError);
    m_content = new NotesContentView(this);
    layout->addWidget(m_content);

    m_empty = new EmptyState(QStringLiteral("doc.text.magnifyingglass"), tr("No notes yet"),
                             tr("Generate a structured summary, decisions, and action items from the transcript."),
                             {TextStyle::body, TextEmphasis::primary}, this);
    m_emptyHint = plainLabel(QString(), TextStyle::caption, m_empty);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    setTextColor(m_emptyHint, emphasisColor(this, TextEmphasis::tertiary));
    m_empty->actions()->addWidget(m_emptyHint);
    m_generate = new QPushButton(symbolIcon(QStringLiteral("sparkles")), tr("Generate notes"), m_empty);
    m_generate->setDefault(true);
    // Both "Generate notes" and the header's Regenerate go through regenerate(), so the first
    // generation also saves a pending prompt draft.
    connect(m_generate, &QPushButton::clicked, this, &NotesPanel::regenerate);
    m_empty->actions()->addWidget(m_generate, 0, Qt::AlignCenter);
    layout->addWidget(m_empty);

    m_refining = new RefinementProgressView(this);
    layout->addWidget(m_refining);
    // Stays empty until showQuestions places a ClarificationPanel in it.
    m_questionsSlot = new QVBoxLayout();
    layout->addLayout(m_questionsSlot);
    m_refineError = new ErrorBanner(tr("Couldn't refine the notes"), QString(), [this] { m_services.notes.clearRefinement(); },
                                    this);
    layout->addWidget(m_refineError);
}

void NotesPanel::setRecording(const Recording& recording)
{
    // The first call always counts as a new meeting. Later calls reload local state only on an id
    // change, so an updated copy of the same meeting keeps the user's unsaved draft.
    const bool otherMeeting = !m_shown || recording.id != m_recording.id;
    m_recording = recording;
    if (otherMeeting)
        reloadFromRecording();
    m_shown = true;
    refresh();
}

void NotesPanel::setPersonalNotesEditor(QWidget* editor)
{
    // Any earlier editor is deleted and replaced. A null editor leaves the slot empty.
    delete m_personalNotes;
    m_personalNotes = editor;
    if (editor) {
        editor->setParent(this);
        editor->setMinimumHeight(100);
        m_personalNotesSlot->addWidget(editor);
    }
    refresh();
}

void NotesPanel::reloadFromRecording()
{
    // Blocks textChanged while loading the stored prompt; refresh sets the Save button afterwards.
    const QSignalBlocker quiet(m_promptDraft);
    m_promptDraft->setPlainText(storedPrompt());
    // The prompt editor opens expanded when the meeting already has a prompt, and the
    // personal-notes editor shows when the meeting already has notes of its own.
    m_promptExpanded = !storedPrompt().isEmpty();
    m_showContextEditor = m_recording.userNotes && !m_recording.userNotes->isEmpty();
}

QString NotesPanel::storedPrompt() const
{
    return m_recording.notesPrompt.value_or(QString());
}

// Notes without a stored template, or with one that does not parse, never count as stale. For
// example, notes made with briefing while keyTakeaways is chosen are stale.
bool NotesPanel::templateIsStale() const
{
    if (!m_recording.notes || !m_recording.notes->templateRaw)
        return false;
    const std::optional<NotesTemplate> made = fromRawValue<NotesTemplate>(*m_recording.notes->templateRaw);
    return made && *made != m_services.preferences.notesTemplate();
}

// The store's current copy of the meeting with the draft as its prompt (blank
// removes it), or nothing when the meeting is gone.
std::optional<Recording> NotesPanel::withPrompt(const QString& draft) const
{
    // Works on the store's current copy rather than m_recording, so fields saved since the meeting
    // was handed in are not overwritten.
    std::optional<Recording> current = m_services.store.recording(m_recording.id);
    if (!current)
        return std::nullopt;
    const QString trimmed = draft.trimmed();
    // Whitespace-only drafts such as "  \n" remove the prompt; anything else is stored trimmed.
    current->notesPrompt = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    return current;
}

void NotesPanel::savePrompt()
{
    // If the meeting is no longer in the store, nothing is saved.
    if (const std::optional<Recording> updated = withPrompt(m_promptDraft->toPlainText()))
        m_services.store.save(*updated);
}

void NotesPanel::regenerate()
{
    Recording target = m_recording;
    // An unsaved draft is saved first and the generation uses the updated copy. If the meeting is
    // gone from the store, generation falls back to the held meeting with its old prompt.
    if (m_promptDraft->toPlainText() != storedPrompt()) {
        if (const std::optional<Recording> updated = withPrompt(m_promptDraft->toPlainText())) {
            m_services.store.save(*updated);
            target = *updated;
        }
    }
    startDetached(m_services.notes.generate(target, m_services.store));
}

void NotesPanel::refresh()
{
    // The manager is queried once per refresh, and the flags are passed down so every part sees
    // the same state.
    const QUuid id = m_recording.id;
    const bool generating = m_services.notes.isGenerating(id);
    const bool refining = m_services.notes.isRefining(id);
    const std::optional<QList<ClarificationQuestion>> questions = m_services.notes.pendingQuestions(id);
    refreshHeader(generating, refining, questions.has_value());
    refreshMeetingCard();
    refreshPromptEditor();
    refreshGeneration(generating);
    refreshRefinement(refining, questions);
}

void NotesPanel::refreshHeader(bool generating, bool refining, bool asking)
{
    const bool hasNotes = m_recording.notes.has_value();
    // The engine caption hides when no chat provider label is available.
    const std::optional<QString> engine = chatProviderLabel(m_services.engines);
    m_engineCaption->setVisible(engine.has_value());
    m_engineCaption->setText(tr("· %1").arg(engine.value_or(QString())));

    const bool stale = templateIsStale();
    const NotesTemplate chosen = m_services.preferences.notesTemplate();
    m_templateName->setText(displayName(chosen));
    m_staleDot->setVisible(stale);
    // Re-fits the button after the template name text has changed.
    m_templateButton->setMinimumSize(m_templateButton->layout()->sizeHint());
    m_templateButton->setToolTip(stale ? tr("Selected template differs from the stored notes. Regenerate to apply.")
                                       : tr("Choose the notes template. Takes effect on the next Generate / Regenerate."));
    for (QAction* item : m_templateButton->menu()->actions()) {
        item->setCheckable(true);
        item->setChecked(item->data().toString() == rawValue(chosen));
    }
    m_export->setVisible(hasNotes);
    m_export->setEnabled(!generating);
    // While clarifying questions wait for answers, Refine hides but Regenerate stays. While
    // generating, Export stays visible but disabled.
    m_refine->setVisible(hasNotes && !generating && !refining && !asking);
    m_regenerate->setVisible(hasNotes && !generating && !refining);
}

void NotesPanel::refreshMeetingCard()
{
    m_title->setText(m_recording.title);
    m_started->setText(abbreviatedDateTime(m_recording.startedAt));
    // Duration stays blank, and so hidden, while the meeting has no end time.
    m_duration->setText(m_recording.endedAt ? formatDuration(m_recording.startedAt, *m_recording.endedAt) : QString());
    m_language->setText(m_recording.transcriptLanguage.value_or(QString()).toUpper());
    m_participants->setText(m_recording.participants.value_or(QStringList()).join(QStringLiteral(", ")));
    // The start date is always shown. Duration, language and participants hide together with their
    // icons whenever their text is empty.
    for (QLabel* fact : {m_duration, m_language, m_participants}) {
        fact->setVisible(!fact->text().isEmpty());
        fact->property("symbol").value<QLabel*>()->setVisible(!fact->text().isEmpty());
    }
}

void NotesPanel::refreshPromptEditor()
{
    m_addNotes->setVisible(!m_showContextEditor);
    if (m_personalNotes)
        m_personalNotes->setVisible(m_showContextEditor);

    const QString stored = storedPrompt();
    m_promptToggleArrow->setPixmap(
        symbolIcon(m_promptExpanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")).pixmap(10, 10));
    m_promptSaved->setVisible(!stored.isEmpty());
    // Shows the character count of the stored prompt, not of the draft.
    m_promptSaved->setText(tr("(%1 chars saved)").arg(stored.size()));
    m_promptEditor->setVisible(m_promptExpanded);
    m_savePrompt->setVisible(m_promptDraft->toPlainText() != stored);
}

void NotesPanel::refreshGeneration(bool generating)
{
    const bool hasNotes = m_recording.notes.has_value();
    const std::optional<QString> generationError = m_services.notes.errorMessage(m_recording.id);
    m_generating->setVisible(generating);
    // A previous generation error is hidden while a new generation runs.
    const bool showGenerationError = !generating && generationError;
    m_notesError->setVisible(showGenerationError);
    m_notesError->setMessage(generationError.value_or(QString()));
    // Scroll target: progress while generating, else a visible error, else nothing.
    bringIntoView(m_generationShown, generating ? static_cast<QWidget*>(m_generating)
                                     : showGenerationError ? m_notesError
                                                           : nullptr);
    m_content->setVisible(hasNotes);
    // Rebuilds the document only when the notes differ from those last shown. An updated copy with
    // unchanged notes keeps the existing labels and any text selection in them.
    if (hasNotes && m_shownNotes != m_recording.notes) {
        m_content->setNotes(*m_recording.notes);
        m_shownNotes = m_recording.notes;
    }
    // The empty state shows only when there are no notes, no generation running and no error to
    // report.
    m_empty->setVisible(!generating && !generationError && !hasNotes);
    // Hint priority: a missing transcript first, then missing participants, otherwise no hint.
    if (!m_recording.transcript)
        m_emptyHint->setText(tr("Transcribe the meeting first to enable notes generation."));
    else if (!m_recording.participants || m_recording.participants->isEmpty())
        m_emptyHint->setText(tr("Tip: add participants in the header for better speaker attribution."));
    else
        m_emptyHint->clear();
    m_emptyHint->setVisible(!m_emptyHint->text().isEmpty());
    // Generating needs a transcript; without one the button stays disabled and the hint explains
    // why.
    m_generate->setEnabled(m_recording.transcript.has_value());
}

void NotesPanel::refreshRefinement(bool refining, const std::optional<QList<ClarificationQuestion>>& questions)
{
    const bool hasNotes = m_recording.notes.has_value();
    const std::optional<QString> refinementError = m_services.notes.refinementError(m_recording.id);
    m_refining->setVisible(hasNotes && refining);
    m_refining->setStatus(m_services.notes.refinementStatus().kind);
    // Questions show only for a meeting with notes and no refinement running. Passing nullopt
    // otherwise deletes the panel along with any typed answers.
    showQuestions(hasNotes && !refining ? questions : std::nullopt);
    // A refinement error is shown only when no refinement runs and no questions are pending.
    const bool showRefineError = hasNotes && !refining && !questions && refinementError;
    m_refineError->setVisible(showRefineError);
    m_refineError->setMessage(refinementError.value_or(QString()));
    // Scroll priority: refinement progress, then the questions panel, then the error.
    bringIntoView(m_refinementShown, hasNotes && refining ? m_refining
                                     : m_questions        ? static_cast<QWidget*>(m_questions)
                                     : showRefineError    ? m_refineError
                                                          : nullptr);
}

void NotesPanel::bringIntoView(QPointer<QWidget>& last, QWidget* shown)
{
    // The same widget again causes no scroll. Because last is a QPointer, it turns null when its
    // widget is deleted.
    if (shown == last)
        return;
    last = shown;
    if (!shown)
        return;
    // Once the layouts have made room for it.
    QTimer::singleShot(0, shown, [shown] {
        // Flushing pending layout requests gives the widget its final geometry before scrolling.
        // The timer's context object is the widget, so the call is dropped if the widget is
        // deleted first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Only the nearest enclosing scroll area scrolls, keeping a 16-pixel vertical margin
        // around the widget.
        for (QWidget* outer = shown->parentWidget(); outer; outer = outer->parentWidget()) {
            if (auto* scroller = qobject_cast<QScrollArea*>(outer)) {
                scroller->ensureWidgetVisible(shown, 0, 16);
                return;
            }
        }
    });
}

// Questions get a fresh panel each time they come on screen, so answers typed
// for an earlier set never carry over; while shown, new ids are prefilled.
void NotesPanel::showQuestions(const std::optional<QList<ClarificationQuestion>>& questions)
{
    if (!questions) {
        delete m_questions;
        m_questions = nullptr;
        return;
    }
    // Signals are connected once per panel. Submitting sends the answers with the meeting as held
    // at submit time, and cancelling resets the manager's refinement status to idle.
    if (!m_questions) {
        m_questions = new ClarificationPanel(this);
        connect(m_questions, &ClarificationPanel::submitted, this, [this](const QList<ClarificationAnswer>& answers) {
            startDetached(m_services.notes.submitAnswers(answers, m_recording, m_services.store));
        });
        connect(m_questions, &ClarificationPanel::cancelled, this,
                [this] { m_services.notes.setRefinementStatus(NotesManager::RefinementStatus::idle()); });
        m_questionsSlot->addWidget(m_questions);
    }
    // An existing panel receives each refresh's question list again, not only new sets.
    m_questions->setQuestions(*questions);
}
