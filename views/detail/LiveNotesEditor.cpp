/*
 * Edits the user's notes for one recording. It writes them to the store after a pause in typing
 * and runs language detection after a longer pause, storing the detected language and showing it
 * below. textChanged captures the target recording and text for both timers, so a timer that fires
 * after a switch still writes to the recording the text was typed for. m_savingInFlight marks an
 * unsaved edit: it drives the Saving and Saved badges and stops storeChanged from replacing the
 * editor's text. A pending save is flushed on a non-spontaneous hide, on a change of recording and
 * in the destructor.
 */
#include "views/detail/LiveNotesEditor.h"

#include "library/RecordingStore.h"
#include "platform/Graphemes.h"
#include "transcription/LanguageDetection.h"
#include "platform/LanguageNames.h"
#include "views/common/BusySpinner.h"
#include "views/common/RoundedBox.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {
// A save waits for 400 ms without typing and detection for 1200 ms; texts shorter than 12
// user-perceived characters are not examined.
constexpr int saveDelayMs = 400;
constexpr int detectionDelayMs = 1200;
constexpr int minimumDetectionLength = 12;
}

LiveNotesEditor::LiveNotesEditor(const QUuid& recordingId, bool isLive, int minHeight, RecordingStore& store,
                                 QWidget* parent)
    : QWidget(parent), m_recordingId(recordingId), m_isLive(isLive), m_store(store)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addLayout(makeHeader());
    column->addWidget(makeEditorBox(minHeight));
    column->addWidget(makeLanguageRow());
    makeTimers();
    connect(m_editor, &QPlainTextEdit::textChanged, this, &LiveNotesEditor::textChanged);
    connect(&m_store, &RecordingStore::recordingsChanged, this, &LiveNotesEditor::storeChanged);
    // Runs last, because it touches every badge, the box and the language row made above.
    refreshChrome();
}

QHBoxLayout* LiveNotesEditor::makeHeader()
{
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* noteSymbol = new QLabel(this);
    noteSymbol->setPixmap(tintedSymbol(QStringLiteral("note.text"), 16, QColor(0xaf, 0x52, 0xde)));
    header->addWidget(noteSymbol);
    //: Heading of the user's own notes
    QLabel* title = plainLabel(tr("Your notes"), TextStyle::subheadline, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    if (m_isLive) {
        //: Tag after "Your notes" while the meeting is recorded
        QLabel* live = plainLabel(tr("· Live"), TextStyle::caption, this);
        QFont liveFont = live->font();
        liveFont.setBold(true);
        live->setFont(liveFont);
        setTextColor(live, recordingRed());
        header->addWidget(live);
    }
    header->addStretch();
    m_spinner = new BusySpinner(10, this);
    header->addWidget(m_spinner);
    //: Badge while the notes are being written
    m_savingLabel = plainLabel(tr("Saving…"), TextStyle::caption2, this);
    setTextColor(m_savingLabel, emphasisColor(this, TextEmphasis::secondary));
    header->addWidget(m_savingLabel);
    m_savedIcon = symbolLabel(QStringLiteral("checkmark.circle.fill"), 12, this);
    header->addWidget(m_savedIcon);
    //: Badge once the notes are written
    m_savedLabel = plainLabel(tr("Saved"), TextStyle::caption2, this);
    setTextColor(m_savedLabel, QColor(0x34, 0xc7, 0x59));
    header->addWidget(m_savedLabel);
    return header;
}

RoundedBox* LiveNotesEditor::makeEditorBox(int minHeight)
{
    m_box = new RoundedBox(this);
    auto* boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    m_editor = new QPlainTextEdit(m_box);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    m_editor->setMinimumHeight(minHeight);
    m_editor->setFont(styledFont(TextStyle::body));
    m_editor->setPlaceholderText(
        m_isLive
            //: Placeholder of the notes editor during a recording
            ? tr("Jot down what's happening — agenda items, decisions, names. These become context for the AI notes.")
            //: Placeholder of the notes editor after a recording
            : tr("Add context for the notes — what the meeting was about, what to focus on, who's who."));
    m_editor->installEventFilter(this);
    boxLayout->addWidget(m_editor);
    return m_box;
}

QWidget* LiveNotesEditor::makeLanguageRow()
{
    m_languageRow = new QWidget(this);
    auto* languageLayout = new QHBoxLayout(m_languageRow);
    languageLayout->setContentsMargins(0, 0, 0, 0);
    languageLayout->setSpacing(6);
    languageLayout->addWidget(symbolLabel(QStringLiteral("globe"), 12, m_languageRow));
    m_languageLabel = plainLabel(QString(), TextStyle::caption, m_languageRow);
    setTextColor(m_languageLabel, emphasisColor(this, TextEmphasis::secondary));
    languageLayout->addWidget(m_languageLabel);
    languageLayout->addStretch();
    return m_languageRow;
}

void LiveNotesEditor::makeTimers()
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelayMs);
    // Writes the text captured at the last edit to the recording it was typed for, not necessarily
    // the one shown now.
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { saveNow(m_saveTarget, m_saveText); });
    m_languageTimer.setSingleShot(true);
    m_languageTimer.setInterval(detectionDelayMs);
    connect(&m_languageTimer, &QTimer::timeout, this, [this] {
        const QUuid target = m_languageTarget;
        applyDetection(target, detectNotesLanguage(m_languageText));
    });
}

LiveNotesEditor::~LiveNotesEditor()
{
    // An edit still waiting for its timer is written before the widget goes away.
    flushPendingSave();
}

std::optional<QString> LiveNotesEditor::detectNotesLanguage(const QString& text)
{
    return dominantLanguage(text, 0.6);
}

void LiveNotesEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show and hide events come from the window system, such as a window being
    // minimized or restored. Only a show or hide within the application reloads or flushes.
    if (event->spontaneous())
        return;
    load();
    // Only during a recording does the editor take focus, after a delay, and the timer is tied to
    // the editor.
    if (m_isLive)
        QTimer::singleShot(80, m_editor, [editor = m_editor] { editor->setFocus(Qt::OtherFocusReason); });
}

void LiveNotesEditor::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // Detection pending at the hide is dropped, while the save is written at once.
    m_languageTimer.stop();
    flushPendingSave();
}

bool LiveNotesEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Focus changes only restyle the border; the event is still passed on.
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        refreshChrome();
    return QWidget::eventFilter(watched, event);
}

void LiveNotesEditor::setRecordingId(const QUuid& recordingId)
{
    // The same id keeps the pending timers as they are.
    if (recordingId == m_recordingId)
        return;
    // The flush happens before the id changes, so a pending edit goes to the recording it was
    // typed for.
    flushPendingSave();
    m_languageTimer.stop();
    m_recordingId = recordingId;
    // Cleared so the previous meeting's language never shows; load sets it again from the store.
    m_detectedLanguage.reset();
    load();
}

void LiveNotesEditor::load()
{
    const std::optional<Recording> recording = m_store.recording(m_recordingId);
    // The store's last known notes, so storeChanged reacts only when they really change.
    m_watchedNotes = recording ? recording->userNotes.value_or(QString()) : QString();
    // For a missing recording the editor keeps its current text and only the chrome is refreshed.
    if (!recording) {
        refreshChrome();
        return;
    }
    m_detectedLanguage = recording->userNotesLanguage;
    // Loading new text counts as a change: it is written back and examined again.
    const QString notes = recording->userNotes.value_or(QString());
    // The comparison skips that round when the editor already holds the stored notes.
    if (notes != m_editor->toPlainText())
        m_editor->setPlainText(notes);
    refreshChrome();
}

void LiveNotesEditor::textChanged()
{
    const QString text = m_editor->toPlainText();
    // Marked at once, not when the timer fires, so the badge reads Saving and store updates cannot
    // replace text still being typed.
    m_savingInFlight = true;
    m_saveTarget = m_recordingId;
    m_saveText = text;
    m_saveTimer.start();
    // Every edit restarts detection. A text that falls below the length threshold leaves detection
    // stopped, so the last detected language stays.
    m_languageTimer.stop();
    // The length is measured by graphemeCount, not by UTF-16 units.
    if (graphemeCount(text) >= minimumDetectionLength) {
        m_languageTarget = m_recordingId;
        m_languageText = text;
        m_languageTimer.start();
    }
    refreshChrome();
}

void LiveNotesEditor::flushPendingSave()
{
    if (!m_savingInFlight)
        return;
    m_saveTimer.stop();
    // The timer is stopped so this save cannot run a second time; the editor's current text goes
    // to the recording captured at the last edit.
    saveNow(m_saveTarget, m_editor->toPlainText());
}

void LiveNotesEditor::saveNow(const QUuid& recordingId, const QString& text)
{
    // Cleared even when the recording is gone, so the badges leave the Saving state.
    m_savingInFlight = false;
    if (std::optional<Recording> recording = m_store.recording(recordingId)) {
        // Empty notes are stored as none at all.
        recording->userNotes = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        m_store.save(*recording);
    }
    refreshChrome();
}

void LiveNotesEditor::applyDetection(const QUuid& recordingId, const std::optional<QString>& language)
{
    // A detection for a recording that no longer exists is neither stored nor shown.
    std::optional<Recording> recording = m_store.recording(recordingId);
    if (!recording)
        return;
    // The recording is saved only when its language actually changes.
    if (recording->userNotesLanguage != language) {
        recording->userNotesLanguage = language;
        m_store.save(*recording);
    }
    // Only the shown recording's language is displayed; a late result for a recording switched
    // away from is stored but not shown.
    if (recordingId == m_recordingId)
        m_detectedLanguage = language;
    refreshChrome();
}

void LiveNotesEditor::storeChanged()
{
    const std::optional<Recording> recording = m_store.recording(m_recordingId);
    const QString notes = recording ? recording->userNotes.value_or(QString()) : QString();
    // Store changes that leave the notes as they were are ignored.
    if (notes == m_watchedNotes)
        return;
    m_watchedNotes = notes;
    // The watched copy is updated first, but while an edit is unsaved the editor's text wins and
    // will overwrite the store.
    if (m_savingInFlight || notes == m_editor->toPlainText())
        return;
    // This counts as an edit, so it starts the save and detection timers and writes the same text
    // back.
    m_editor->setPlainText(notes);
}

void LiveNotesEditor::refreshChrome()
{
    const bool hasText = !m_editor->document()->isEmpty();
    m_spinner->setVisible(m_savingInFlight);
    m_savingLabel->setVisible(m_savingInFlight);
    // Saved shows only when no edit is pending and there is text; an empty editor shows neither
    // badge.
    m_savedIcon->setVisible(!m_savingInFlight && hasText);
    m_savedLabel->setVisible(!m_savingInFlight && hasText);
    // A focused editor gets a thicker, translucent highlight-coloured border; otherwise a faint
    // one.
    if (m_editor->hasFocus()) {
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(0.6f);
        m_box->setBorder(accent, 1.5);
    } else {
        QColor border = emphasisColor(this, TextEmphasis::secondary);
        border.setAlphaF(0.25f);
        m_box->setBorder(border, 1);
    }
    // The language row is hidden while there are no notes, even when a language is known.
    const bool showLanguage = m_detectedLanguage && hasText;
    m_languageRow->setVisible(showLanguage);
    if (showLanguage) {
        // The locale's BCP 47 name is passed with underscores, so en-US becomes en_US. If no name
        // comes back, the language code itself is shown in upper case.
        const QString name = languageName(*m_detectedLanguage, QLocale().bcp47Name().replace(QLatin1Char('-'), QLatin1Char('_')));
        //: Under the user's notes; %1 is a language name in the user's language
        m_languageLabel->setText(tr("Detected language: %1").arg(name.isEmpty() ? m_detectedLanguage->toUpper() : name));
    }
}
