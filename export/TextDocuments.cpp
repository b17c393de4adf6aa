/*
 * Renders a meeting as plain text or Markdown, and provides the shared helpers (metadata lines,
 * bullets, action item lines, speaker names, section presence) that the rich-text document also
 * uses. Both renderers collect lines in section order (header, notes, transcript, chat), check
 * each section with hasSection, and join the lines with LF.
 */
#include "export/TextDocuments.h"

#include "library/DateLabels.h"

#include <QLocale>

namespace {
// A plain-text heading: the heading, then a line of `mark` exactly as long.
void appendUnderlined(QStringList& lines, const QString& heading, QChar mark)
{
    // The underline matches the heading's length in UTF-16 units.
    lines << heading << QString(heading.size(), mark);
}

// An absent optional and an empty string are treated alike.
bool nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// Converts to local time and formats it with the default locale's long date and a time in minutes.
QString formattedStart(const QDateTime& startedAt)
{
    const QLocale locale;
    const QDateTime local = startedAt.toLocalTime();
    return locale.toString(local.date(), longDateFormat(locale)) + u' ' + locale.toString(local.time(), minutesTimeFormat(locale));
}

// Adds a heading with its underline, one bullet line per entry and the closing empty line.
void appendPlainList(QStringList& lines, const QString& heading, const QStringList& entries)
{
    if (entries.isEmpty())
        return;
    appendUnderlined(lines, heading, u'-');
    for (const QString& entry : entries)
        lines << bulleted(entry);
    lines << QString();
}

// The blank line after the heading and the one after the list keep Markdown from merging them with
// the text around them.
void appendMarkdownList(QStringList& lines, const QString& heading, const QStringList& entries)
{
    if (entries.isEmpty())
        return;
    lines << QStringLiteral("## ") + heading << QString();
    for (const QString& entry : entries)
        lines << QStringLiteral("- ") + entry;
    lines << QString();
}

// Assignee "ops" and due "Friday" give "- [ ] Ship — **@ops**, _due Friday_". With neither, only
// the checkbox line is written.
QString markdownActionItemLine(const MeetingNotes::ActionItem& item)
{
    QStringList parts;
    if (nonEmpty(item.assignee))
        parts << QStringLiteral("**@") + *item.assignee + QStringLiteral("**");
    if (nonEmpty(item.due))
        parts << QStringLiteral("_due ") + *item.due + u'_';
    QString line = QStringLiteral("- [ ] ") + item.description;
    if (!parts.isEmpty())
        line += QStringLiteral(" \u2014 ") + parts.join(QStringLiteral(", "));
    return line;
}

// Same order and presence rules as appendNotes in the rich-text document, with underlined headings
// under a NOTES title.
void appendPlainNotes(QStringList& lines, const MeetingNotes& notes)
{
    appendUnderlined(lines, QStringLiteral("NOTES"), u'=');
    lines << QString();
    appendUnderlined(lines, QStringLiteral("Summary"), u'-');
    lines << notes.summary << QString();
    appendPlainList(lines, QStringLiteral("Decisions"), notes.decisions);
    if (!notes.actionItems.isEmpty()) {
        appendUnderlined(lines, QStringLiteral("Action items"), u'-');
        for (const MeetingNotes::ActionItem& item : notes.actionItems)
            lines << plainActionItemLine(item);
        lines << QString();
    }
    if (!notes.topics.isEmpty()) {
        appendUnderlined(lines, QStringLiteral("Topics"), u'-');
        for (const MeetingNotes::Topic& topic : notes.topics) {
            lines << topic.title;
            for (const QString& point : topic.bullets)
                lines << QStringLiteral("  ") + bulleted(point);
            lines << QString();
        }
    }
    appendPlainList(lines, QStringLiteral("Open questions"), notes.openQuestions);
    appendPlainList(lines, QStringLiteral("Next steps"), notes.nextSteps);
}

// The Markdown form drops the NOTES title, so its sections sit at level 2 beside Transcript and
// Chat.
void appendMarkdownNotes(QStringList& lines, const MeetingNotes& notes)
{
    lines << QStringLiteral("## Summary") << QString() << notes.summary << QString();
    appendMarkdownList(lines, QStringLiteral("Decisions"), notes.decisions);
    if (!notes.actionItems.isEmpty()) {
        lines << QStringLiteral("## Action items") << QString();
        for (const MeetingNotes::ActionItem& item : notes.actionItems)
            lines << markdownActionItemLine(item);
        lines << QString();
    }
    if (!notes.topics.isEmpty()) {
        lines << QStringLiteral("## Topics") << QString();
        for (const MeetingNotes::Topic& topic : notes.topics) {
            lines << QStringLiteral("### ") + topic.title << QString();
            for (const QString& point : topic.bullets)
                lines << QStringLiteral("- ") + point;
            lines << QString();
        }
    }
    appendMarkdownList(lines, QStringLiteral("Open questions"), notes.openQuestions);
    appendMarkdownList(lines, QStringLiteral("Next steps"), notes.nextSteps);
}
}

// 125500 ms gives 125 s, shown as "2 min 5 sec". Without an end time there is no Duration line. A
// language of "en" is shown as "EN".
QStringList exportMetadataLines(const Recording& recording)
{
    QStringList lines{QStringLiteral("Date: ") + formattedStart(recording.startedAt)};
    if (recording.endedAt) {
        // Whole seconds, cut toward zero like the duration a user reads off a clock.
        const qint64 seconds = recording.startedAt.msecsTo(*recording.endedAt) / 1000;
        lines << QStringLiteral("Duration: %1 min %2 sec").arg(seconds / 60).arg(seconds % 60);
    }
    if (recording.participants && !recording.participants->isEmpty())
        lines << QStringLiteral("Participants: ") + recording.participants->join(QStringLiteral(", "));
    if (nonEmpty(recording.transcriptLanguage))
        lines << QStringLiteral("Language: ") + recording.transcriptLanguage->toUpper();
    return lines;
}

// The plain-text header only: a "MEETING:" line above the metadata lines.
QString plainTextHeader(const Recording& recording)
{
    return (QStringList{QStringLiteral("MEETING: ") + recording.title} + exportMetadataLines(recording))
        .join(u'\n');
}

QString bulleted(const QString& text)
{
    return QStringLiteral("\u2022 ") + text;
}

// Assignee "ops" and due "Friday" give "• Ship (@ops, due Friday)".
QString plainActionItemLine(const MeetingNotes::ActionItem& item)
{
    QStringList parts;
    if (nonEmpty(item.assignee))
        parts << u'@' + *item.assignee;
    if (nonEmpty(item.due))
        parts << QStringLiteral("due ") + *item.due;
    QString line = bulleted(item.description);
    if (!parts.isEmpty())
        line += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + u')';
    return line;
}

// Every role other than user is labelled "Assistant".
QString chatSpeakerName(ChatMessage::Role role)
{
    return role == ChatMessage::Role::user ? QStringLiteral("You") : QStringLiteral("Assistant");
}

// A section counts only when it is requested and has content. An empty transcript string still
// counts, but an empty chat history does not.
bool hasSection(const Recording& recording, ExportSections sections, ExportSection section)
{
    if (!sections.testFlag(section))
        return false;
    switch (section) {
    case ExportSection::header:
        return true;
    case ExportSection::notes:
        return recording.notes.has_value();
    case ExportSection::transcript:
        return recording.transcript.has_value();
    case ExportSection::chat:
        return recording.chatHistory && !recording.chatHistory->isEmpty();
    }
    // Reached only by a value outside the enum.
    return false;
}

// Each section ends with an empty entry, so the joined text ends in a line feed after the last
// section. A selection with no content gives an empty string.
QString renderPlainText(const Recording& recording, ExportSections sections)
{
    QStringList lines;
    if (hasSection(recording, sections, ExportSection::header))
        lines << plainTextHeader(recording) << QString();
    if (hasSection(recording, sections, ExportSection::notes))
        appendPlainNotes(lines, *recording.notes);
    if (hasSection(recording, sections, ExportSection::transcript)) {
        appendUnderlined(lines, QStringLiteral("TRANSCRIPT"), u'=');
        lines << QString() << *recording.transcript << QString();
    }
    if (hasSection(recording, sections, ExportSection::chat)) {
        appendUnderlined(lines, QStringLiteral("CHAT"), u'=');
        lines << QString();
        for (const ChatMessage& message : *recording.chatHistory)
            lines << u'[' + chatSpeakerName(message.role) + QStringLiteral("] ") + message.content << QString();
    }
    return lines.join(u'\n');
}

QString renderMarkdown(const Recording& recording, ExportSections sections)
{
    QStringList lines;
    // Joining with two spaces before each line feed makes Markdown hard line breaks, so each
    // metadata line shows on its own line.
    if (hasSection(recording, sections, ExportSection::header))
        lines << QStringLiteral("# ") + recording.title << QString()
              << exportMetadataLines(recording).join(QStringLiteral("  \n")) << QString();
    if (hasSection(recording, sections, ExportSection::notes))
        appendMarkdownNotes(lines, *recording.notes);
    if (hasSection(recording, sections, ExportSection::transcript))
        lines << QStringLiteral("## Transcript") << QString() << *recording.transcript << QString();
    if (hasSection(recording, sections, ExportSection::chat)) {
        lines << QStringLiteral("## Chat") << QString();
        for (const ChatMessage& message : *recording.chatHistory)
            lines << QStringLiteral("**") + chatSpeakerName(message.role) + QStringLiteral(":** ") + message.content
                  << QString();
    }
    return lines.join(u'\n');
}
