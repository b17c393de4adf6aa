/*
 * Shows a recording's transcript language as a tool button whose menu lists the fixed language
 * table, then a re-detect action. Choosing an entry does not change the label itself: setLanguage
 * saves the store's copy of the meeting, and the label and checkmark follow only when setRecording
 * hands a recording back. refreshMenu relies on the menu's first actions lining up one to one with
 * the table rows.
 */
#include "views/detail/TranscriptLanguageMenu.h"

#include "library/RecordingStore.h"
#include "transcription/LanguageDetection.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QMenu>

QString TranscriptLanguageMenu::currentLabel(const std::optional<QString>& language)
{
    if (!language)
        return QStringLiteral("—");
    if (const std::optional<size_t> row = currentRow(language))
        return QString::fromUtf8(languages[*row].name);
    // A code outside the table, such as "ja", is shown as "JA".
    return language->toUpper();
}

std::optional<size_t> TranscriptLanguageMenu::currentRow(const std::optional<QString>& language)
{
    if (!language)
        return std::nullopt;
    for (size_t row = 0; row < languages.size(); ++row) {
        // Letter case is ignored, so "EN" finds row 1.
        if (QString::fromLatin1(languages[row].code).compare(*language, Qt::CaseInsensitive) == 0)
            return row;
    }
    return std::nullopt;
}

TranscriptLanguageMenu::TranscriptLanguageMenu(const Recording& recording, RecordingStore& store, QWidget* parent)
    : QToolButton(parent), m_recording(recording), m_store(store)
{
    setIcon(symbolIcon(QStringLiteral("text.bubble")));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setFont(styledFont(TextStyle::caption));
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    //: Tooltip of the transcript language menu
    setToolTip(tr("Click to correct the transcript's language. Notes regenerate in whatever language you pick."));
    // The items stay for the menu's life: choosing one saves, and the save
    // comes back here while the item is still being triggered.
    auto* items = new QMenu(this);
    for (const Language& language : languages) {
        const QString code = QString::fromLatin1(language.code);
        // Each action captures its own code by value, so it still has it after the loop ends.
        items->addAction(QString::fromUtf8(language.name), this, [this, code] { setLanguage(code); });
    }
    items->addSeparator();
    //: Transcript language menu: detect the language again
    items->addAction(tr("Re-detect from text"), this, &TranscriptLanguageMenu::redetect);
    setMenu(items);
    refreshMenu();
}

void TranscriptLanguageMenu::setRecording(const Recording& recording)
{
    m_recording = recording;
    refreshMenu();
}

void TranscriptLanguageMenu::refreshMenu()
{
    setText(currentLabel(m_recording.transcriptLanguage));
    const std::optional<size_t> current = currentRow(m_recording.transcriptLanguage);
    const QList<QAction*> actions = menu()->actions();
    for (size_t row = 0; row < languages.size(); ++row)
        actions[static_cast<qsizetype>(row)]->setIcon(current == row ? symbolIcon(QStringLiteral("checkmark")) : QIcon());
}

void TranscriptLanguageMenu::setLanguage(const QString& code)
{
    // The store's copy is edited instead of m_recording, so only the language changes and the
    // other fields stay as stored; a meeting no longer in the store is left alone.
    if (std::optional<Recording> recording = m_store.recording(m_recording.id)) {
        recording->transcriptLanguage = code;
        m_store.save(*recording);
    }
}

void TranscriptLanguageMenu::redetect()
{
    // Without a transcript there is nothing to detect from.
    if (!m_recording.transcript)
        return;
    // With no result, the language stays as it was.
    if (const std::optional<QString> code = dominantLanguage(*m_recording.transcript, 0.4))
        setLanguage(*code);
}
