/*
 * Builds the RichTextDocument shared by the RTF and DOCX writers: the header, notes, transcript
 * and chat sections as paragraphs tagged with font roles, plus the line splitting and the
 * role-to-font table those writers apply.
 */
#include "export/RichTextDocument.h"

#include "export/TextDocuments.h"

namespace {
// An empty list adds nothing at all. Otherwise it adds the heading, one bulleted body paragraph
// per entry and a closing blank line.
void appendList(RichTextDocument& document, const QString& heading, const QStringList& entries)
{
    if (entries.isEmpty())
        return;
    document.append(heading, FontRole::heading);
    for (const QString& entry : entries)
        document.append(bulleted(entry), FontRole::body);
    document.appendBlankLine();
}

// The Summary heading and its text are always written, even when the summary is empty. The other
// parts appear only when they have entries.
void appendNotes(RichTextDocument& document, const MeetingNotes& notes)
{
    document.append(QStringLiteral("Summary"), FontRole::heading);
    document.append(notes.summary, FontRole::body);
    document.appendBlankLine();
    appendList(document, QStringLiteral("Decisions"), notes.decisions);
    if (!notes.actionItems.isEmpty()) {
        document.append(QStringLiteral("Action items"), FontRole::heading);
        for (const MeetingNotes::ActionItem& item : notes.actionItems)
            document.append(plainActionItemLine(item), FontRole::body);
        document.appendBlankLine();
    }
    if (!notes.topics.isEmpty()) {
        document.append(QStringLiteral("Topics"), FontRole::heading);
        // Each topic title is a bold label with indented bullets, followed by its own blank line.
        for (const MeetingNotes::Topic& topic : notes.topics) {
            document.append(topic.title, FontRole::label);
            for (const QString& point : topic.bullets)
                document.append(QStringLiteral("  ") + bulleted(point), FontRole::body);
            document.appendBlankLine();
        }
    }
    appendList(document, QStringLiteral("Open questions"), notes.openQuestions);
    appendList(document, QStringLiteral("Next steps"), notes.nextSteps);
}
}

// Point sizes and weights per role. Both writers double the size into half-points.
DocumentFont documentFont(FontRole role)
{
    switch (role) {
    case FontRole::title:
        return {18, true};
    case FontRole::metadata:
        return {10, false};
    case FontRole::heading:
        return {14, true};
    case FontRole::label:
        return {12, true};
    case FontRole::body:
        return {11, false};
    }
    // Only a value outside the enum reaches this, and it gets the default 11 pt regular font.
    return {};
}

// CR LF must be replaced before a lone CR, or "\r\n" would become two breaks and an extra empty
// line. "a\r\nb\rc" gives a, b, c.
QStringList paragraphLines(const QString& text)
{
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return unified.split(u'\n');
}

// Each section is read only after hasSection has confirmed it is requested and that its optional
// holds a value.
RichTextDocument renderAttributedText(const Recording& recording, ExportSections sections)
{
    RichTextDocument document;
    if (hasSection(recording, sections, ExportSection::header)) {
        document.append(recording.title, FontRole::title);
        for (const QString& line : exportMetadataLines(recording))
            document.append(line, FontRole::metadata);
        document.appendBlankLine();
    }
    if (hasSection(recording, sections, ExportSection::notes))
        appendNotes(document, *recording.notes);
    if (hasSection(recording, sections, ExportSection::transcript)) {
        document.append(QStringLiteral("Transcript"), FontRole::heading);
        document.append(*recording.transcript, FontRole::body);
        document.appendBlankLine();
    }
    if (hasSection(recording, sections, ExportSection::chat)) {
        document.append(QStringLiteral("Chat"), FontRole::heading);
        for (const ChatMessage& message : *recording.chatHistory) {
            // The speaker is a bold label ending in a colon, with the message in body text below
            // it.
            document.append(chatSpeakerName(message.role) + u':', FontRole::label);
            document.append(message.content, FontRole::body);
            document.appendBlankLine();
        }
    }
    return document;
}
