/*
 * Holds the one expected paragraph list that both the rich-text unit test and the reader test
 * compare against, so the renderer's output and what a reader shows are checked against the same
 * text and font-role pairs. Each section ends with an empty body paragraph, which is its blank
 * separator line. A text with line feeds stays a single paragraph here; the reader test splits it
 * into lines itself.
 */
#pragma once

#include "export/RichTextDocument.h"

#include <QList>

// The rich-text document of ExportTestData::fullMeeting() with every section,
// paragraph by paragraph, as the RTF and DOCX readers must show it.
inline QList<RichParagraph> fullMeetingParagraphs()
{
    // Short local aliases keep each row down to one text and one role.
    const FontRole title = FontRole::title, metadata = FontRole::metadata, heading = FontRole::heading,
                   label = FontRole::label, body = FontRole::body;
    // Worked values from fullMeeting: 125 900 ms shows as "2 min 5 sec", so the fraction is
    // dropped. "es" shows as "ES". The action item whose assignee and due are empty strings gets
    // no parentheses at all.
    return {
        {QStringLiteral("Weekly sync"), title},
        {QStringLiteral("Date: 14 March 2025 09:26"), metadata},
        {QStringLiteral("Duration: 2 min 5 sec"), metadata},
        {QStringLiteral("Participants: Ana, Bo"), metadata},
        {QStringLiteral("Language: ES"), metadata},
        {QString(), body},
        {QStringLiteral("Summary"), heading},
        {QStringLiteral("Budget approved.\nHiring paused until May."), body},
        {QString(), body},
        {QStringLiteral("Decisions"), heading},
        {QStringLiteral("\u2022 Ship 2.0 in April"), body},
        {QStringLiteral("\u2022 Drop the beta"), body},
        {QString(), body},
        {QStringLiteral("Action items"), heading},
        {QStringLiteral("\u2022 Send deck (@Ana, due Friday)"), body},
        {QStringLiteral("\u2022 Book room (@Bo)"), body},
        {QStringLiteral("\u2022 Read report"), body},
        {QString(), body},
        {QStringLiteral("Topics"), heading},
        {QStringLiteral("Budget"), label},
        {QStringLiteral("  \u2022 Q3 is flat"), body},
        {QStringLiteral("  \u2022 Travel cut 20%"), body},
        {QString(), body},
        {QStringLiteral("Hiring"), label},
        {QString(), body},
        {QStringLiteral("Open questions"), heading},
        {QStringLiteral("\u2022 Who owns QA?"), body},
        {QString(), body},
        {QStringLiteral("Next steps"), heading},
        {QStringLiteral("\u2022 Review in two weeks"), body},
        {QString(), body},
        {QStringLiteral("Transcript"), heading},
        {QStringLiteral("Hola a todos.\nEl presupuesto est\u00e1 aprobado."), body},
        {QString(), body},
        {QStringLiteral("Chat"), heading},
        {QStringLiteral("You:"), label},
        {QStringLiteral("Hi"), body},
        {QString(), body},
        {QStringLiteral("Assistant:"), label},
        {QStringLiteral("Hello! The budget was approved."), body},
        {QString(), body},
    };
}
