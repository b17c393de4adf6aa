#pragma once

#include "export/ExportFormat.h"
#include "library/Recording.h"

#include <QString>
#include <QStringList>

// A meeting as plain text and as Markdown (UTF-8 text with line feeds). Pure
// functions of the meeting value, callable from any thread; none fails. Meeting
// text is written as stored: never escaped, trimmed or wrapped.

// "Date: …", then "Duration: …", "Participants: …" and "Language: …" when known.
// The date follows the default QLocale and the local time zone.
QStringList exportMetadataLines(const Recording& recording);
// "MEETING: <title>" and the metadata lines, one per line, without a final line feed.
QString plainTextHeader(const Recording& recording);

QString renderPlainText(const Recording& recording, ExportSections sections);
QString renderMarkdown(const Recording& recording, ExportSections sections);

// "• " and the text: the bullet of every list line.
QString bulleted(const QString& text);
// The line of an action item in plain text and rich text: "• Send deck (@Ana, due Friday)".
QString plainActionItemLine(const MeetingNotes::ActionItem& item);
// "You" or "Assistant".
QString chatSpeakerName(ChatMessage::Role role);
// Which sections have something to write: the header always, notes when the
// meeting has them, a transcript when present (even empty), chat when it holds
// a message.
bool hasSection(const Recording& recording, ExportSections sections, ExportSection section);
