/*
 * Builds the prompt for one notes generation as a list of lines joined with newlines. The
 * request's template picks the opening role lines and the depth targets. The language override or
 * the detected transcript language picks the language rules, and fixed sections on transcript
 * reliability, hallucination and attribution follow. Blocks for participants, meeting context,
 * custom instructions and the user's own notes appear only when their trimmed text is non-empty,
 * and the transcript always comes last between start and end markers. languageDisplayName turns a
 * language code into the name those rules use.
 */
#include "languagemodels/NotesPrompt.h"

#include "library/SettingsEnums.h"
#include "platform/LanguageNames.h"

#include <QRegularExpression>

namespace {

// Briefing, and any value not listed, falls through to the single generic line after the switch,
// so only keyTakeaways and generalNotes get their own role and field instructions.
QStringList templateLines(NotesTemplate notesTemplate)
{
    switch (notesTemplate) {
    case NotesTemplate::keyTakeaways:
        return {
            QStringLiteral("You produce EXECUTIVE-VIEW notes designed to be scanned in 30 seconds. Lead with the meeting's purpose, then 5–7 strategic key takeaways (the things a busy stakeholder MUST know), then concise scannable topics."),
            QStringLiteral("- Use the `summary` field as a 'Meeting purpose' paragraph: who met, what for, what's the underlying goal. Single paragraph, 2–3 sentences."),
            QStringLiteral("- Use the `keyTakeaways` field for 5–7 strategic insights — each is a complete factual sentence capturing something a stakeholder would want to know without reading the topics. Examples of good takeaways: 'El producto está actualmente en fase piloto, con muy pocos clientes activos.' / 'El precio de 25 UF mensual no genera rechazo directo, pero los clientes lo perciben como alto en relación a las funcionalidades actuales.'"),
            QStringLiteral("- Topics: 4–7 topics, each with 3–5 specific factual bullets. Scannable, not exhaustive."),
        };
    // generalNotes asks for one paragraph per topic inside the bullets array, so the output keeps
    // the same shape as the other templates while the content reads as prose.
    case NotesTemplate::generalNotes:
        return {
            QStringLiteral("You produce COMPREHENSIVE briefing notes for someone who did NOT attend the meeting. Output is rich and narrative — not bulleted summaries."),
            QStringLiteral("- Use the `summary` field as a substantial OVERVIEW paragraph (4–8 sentences): who met, what for, what was decided, what changed, key context."),
            QStringLiteral("- Topics: 6–10 topics covering the WHOLE meeting. CRITICAL: for this template each topic's `bullets` array contains exactly ONE long narrative paragraph (a dense, flowing paragraph of 4–10 sentences), NOT a bullet list. Each paragraph reads like a written briefing — preserve specific terms, numbers, named entities, and quoted reactions."),
        };
    case NotesTemplate::briefing:
        break;
    }
    return {QStringLiteral("You produce DENSE, FACTUAL, BRIEFING-QUALITY meeting notes from a transcript. The reader did NOT attend the meeting — your notes are how they learn what was discussed.")};
}

// Three levels, and the first match wins: an explicit override, then the detected transcript code,
// then an instruction to mirror whatever language the transcript is in.
QStringList languageLines(NotesLanguageOverride languageOverride, const std::optional<QString>& languageCode)
{
    // promptLanguageName yields a name only for an override that sets a language; otherwise the
    // detected code is tried next.
    if (const std::optional<QString> overrideName = promptLanguageName(languageOverride)) {
        const QString& name = *overrideName;
        return {
            QStringLiteral("YOU MUST WRITE EVERY WORD OF YOUR OUTPUT IN %1. The transcript may be in a different language — that is intentional, the user wants notes in %2. Translate as needed.").arg(name.toUpper(), name),
            QStringLiteral("- Every field: summary, topic titles, every bullet, decisions, action items, questions, next steps, key takeaways. ALL in %1.").arg(name),
            QStringLiteral("- If you find yourself starting in English when %1 is not English, STOP and start over in %1.").arg(name),
            QStringLiteral("- Do NOT mix languages."),
        };
    }
    // An absent or empty code yields no name and falls through to the generic rule below.
    if (const std::optional<QString> detected = languageDisplayName(languageCode)) {
        const QString& name = *detected;
        return {
            QStringLiteral("YOU MUST WRITE EVERY WORD OF YOUR OUTPUT IN %1 (the transcript language). Do NOT translate to English. Do NOT mix languages.").arg(name.toUpper()),
            QStringLiteral("- Every field: summary, topic titles, every bullet, decisions, action items, questions, next steps, key takeaways. ALL in %1.").arg(name),
            QStringLiteral("- If the transcript is in %1 but you find yourself outputting English, STOP and switch back to %1. This is the most important rule.").arg(name),
        };
    }
    // Used when nothing names a language, so the model has to infer it from the transcript itself.
    return {
        QStringLiteral("YOU MUST WRITE EVERY WORD OF YOUR OUTPUT IN THE SAME LANGUAGE AS THE TRANSCRIPT. If the transcript is in Spanish, write Spanish. Do NOT translate to English. Do NOT mix languages."),
        QStringLiteral("- If you find yourself starting in English when the transcript is not, STOP and switch languages."),
    };
}

// The depth targets mirror templateLines. keyTakeaways and generalNotes each get one line of their
// own, and every other value gets the briefing-sized targets.
QStringList depthLines(NotesTemplate notesTemplate)
{
    switch (notesTemplate) {
    case NotesTemplate::keyTakeaways:
        return {QStringLiteral("Aim for scannable depth. 4 to 7 topics, each with 3 to 5 specific factual bullets. Don't over-bullet — busy stakeholders will skim. Put the most important takeaways in the `keyTakeaways` field.")};
    case NotesTemplate::generalNotes:
        return {QStringLiteral("Aim for the density of a written briefing report. 6 to 10 topics covering the whole meeting. Each topic is ONE paragraph (in the bullets array as a single string element) of 4–10 sentences that flows like written prose, preserving specific terminology, numbers, named entities, and quoted reactions verbatim.")};
    case NotesTemplate::briefing:
        break;
    }
    return {
        QStringLiteral("Aim for the density of a written briefing. For a 30–90 minute meeting that typically means:"),
        QStringLiteral("- 5 to 10 distinct TOPICS, each capturing a real subject discussed."),
        QStringLiteral("- Each topic: 4 to 8 specific factual bullets, NOT generic summaries."),
        QStringLiteral("- Each bullet: one concrete fact, definition, number, term, decision, or piece of context — written in 1–2 sentences."),
    };
}

// White space and line breaks trimmed at both ends; absent reads as empty.
QString trimmed(const std::optional<QString>& text)
{
    // Shared by the optional blocks, so text made only of white space counts as absent and leaves
    // its block out.
    return text ? text->trimmed() : QString();
}

}  // namespace

std::optional<QString> languageDisplayName(const std::optional<QString>& code)
{
    // Absent and empty codes both give no name, which makes languageLines use its generic rule.
    if (!code || code->isEmpty())
        return std::nullopt;
    // Only the part before the first hyphen or underscore is kept: "pt-BR" and "pt_BR" both become
    // "pt", and a code with no separator is used whole.
    const QString base = code->section(QRegularExpression(QStringLiteral("[-_]")), 0, 0);
    // The name is looked up with "en_US" as the second argument; an empty result means no name is
    // known for the base code.
    const QString name = languageName(base, QStringLiteral("en_US"));
    if (name.isEmpty())
        return base.toUpper();
    // Only the first character is uppercased; the rest is kept as returned.
    return name.left(1).toUpper() + name.mid(1);
}

QString buildNotesPrompt(const NotesRequest& request)
{
    const NotesTemplate notesTemplate = request.notesTemplate;
    // Template lines come first so the role statement leads the prompt. The empty QString entries
    // added throughout become blank lines after the join.
    QStringList lines = templateLines(notesTemplate);
    lines << QString() << QStringLiteral("=== LANGUAGE (highest priority) ===");
    // The language block sits right after the role under its highest-priority heading; the
    // register line that follows applies whichever language was chosen.
    lines << languageLines(request.languageOverride, request.language);
    lines << QStringLiteral("- Register: professional and neutral. In Spanish, prefer neutral Latin American business Spanish and avoid anglicisms when a natural Spanish term exists — but keep product names, technical terms, and anything the speakers said in English verbatim.");
    lines << QString() << QStringLiteral("=== DEPTH (what good looks like) ===");
    lines << depthLines(notesTemplate);
    // These rules apply to every template and come after the template's own depth targets.
    lines << QStringLiteral("- Preserve verbatim terminology: product names, acronyms, technical terms, exact numbers, prices, percentages, dates, named entities.")
          << QStringLiteral("- Order topics in the order they were discussed — the notes should follow the meeting's actual arc.")
          << QStringLiteral("- Examples of bullets that work: 'Tasa de aprobación: aprobadas / (aprobadas + rechazadas que llegaron al final)', 'WebPay sólo muestra 11 motivos de rechazo (genéricos); Base 24 expone ~60 motivos del autorizador (más accionables)', 'Mercado sintético: 30 UF adicional, cliente propone 3+ competidores equitativos, Transbank valida'.")
          << QStringLiteral("- Examples of bullets that DO NOT work (rewrite): 'They discussed the report' / 'Key decisions were made' / 'The team talked about it'.");
    // The extra takeaway rule is added only for the template that asks for the keyTakeaways field.
    if (notesTemplate == NotesTemplate::keyTakeaways)
        lines << QStringLiteral("- Each key takeaway must add information beyond what the topic titles already convey — never copy a bullet verbatim into the takeaways.");
    lines << QString() << QStringLiteral("=== TRANSCRIPT RELIABILITY ===")
          << QStringLiteral("- The transcript comes from automatic speech recognition and may contain mis-heard words, phonetic spellings, or garbled technical terms. When the surrounding context makes the intended term obvious (e.g. a product name rendered phonetically), write the correct term in the notes. This is error CORRECTION, not invention — never use it to add content that wasn't said.")
          << QStringLiteral("- If a passage is too garbled to interpret confidently, skip it rather than guessing.");
    lines << QString() << QStringLiteral("=== ANTI-HALLUCINATION (strict) ===")
          << QStringLiteral("- Never invent facts, numbers, names, or terminology not in the transcript.")
          << QStringLiteral("- If a section genuinely has nothing to report (a meeting with no decisions, no next steps), return an empty array for it. NEVER pad a section with filler or restated summary content just to fill it.")
          << QStringLiteral("- Action items: include ONLY when a speaker clearly committed to doing something specific. Vague mentions like 'we should look into it' are NOT action items.")
          << QStringLiteral("- Assignee: set to null unless a real person's name is in the transcript and is clearly the owner. NEVER use placeholder names, the AI model's name, the assistant's name, or speaker labels like 'Speaker 1' as an assignee.")
          << QStringLiteral("- Due dates: set to null unless the speaker stated a specific date or relative date ('próximo miércoles', 'fin de mes', 'mañana'). NEVER invent dates (no '2023-10-10', no today's date). When the speaker said 'mañana', write 'mañana' verbatim — do NOT convert to an ISO date.")
          << QStringLiteral("- Decisions: include ONLY clearly RESOLVED choices, not topics being weighed.")
          << QStringLiteral("- Open questions: things actually raised and left unresolved in the conversation.");
    // Absent participants and an empty list both omit the attribution block; names are joined with
    // comma and space.
    if (request.participants && !request.participants->isEmpty()) {
        lines << QString() << QStringLiteral("=== ATTRIBUTION ===")
              << QStringLiteral("Known participants: %1. Use these names when you can confidently match them to statements; otherwise leave assignee null.")
                     .arg(request.participants->join(QStringLiteral(", ")));
    }
    // The speaker-label rule is always added, so the assignee rules hold whether or not
    // participants are known.
    lines << QString()
          << QStringLiteral("If the transcript labels speakers (lines like \"Name: …\" or \"Speaker N: …\"), use the labels to attribute statements. Speaker labels like 'Speaker 1' are NOT names — they are placeholders. Do NOT put 'Speaker 1' in the assignee field; either use a real name if you can map it from context, or null.");
    // Meeting context, custom instructions and user notes are each trimmed first and skipped when
    // empty; their order here is the order the model reads them.
    if (const QString context = trimmed(request.meetingContext); !context.isEmpty()) {
        lines << QString() << QStringLiteral("=== MEETING CONTEXT (orientation only) ===") << context
              << QStringLiteral("Use this to orient the summary and to interpret relative dates spoken in the meeting. It is metadata, not content — facts in the notes still come only from the transcript and the user's notes.");
    }
    // Custom instructions come after all the fixed rules, and their heading places them under
    // those rules.
    if (const QString instructions = trimmed(request.customInstructions); !instructions.isEmpty())
        lines << QString() << QStringLiteral("=== USER INSTRUCTIONS (apply strictly, do not violate rules above) ===") << instructions;
    // User notes are preceded by a line telling the model to prefer them over the transcript on
    // conflict, then a blank line, then the notes themselves.
    if (const QString notes = trimmed(request.userNotes); !notes.isEmpty()) {
        lines << QString() << QStringLiteral("=== USER MEETING NOTES (authoritative context) ===")
              << QStringLiteral("The person who attended the meeting typed these notes themselves. Treat them as ground truth: if they conflict with what the transcript appears to say (the transcript may have transcription errors), prefer the user's notes. Use them to disambiguate names, terminology, decisions, and numbers.")
              << QString() << notes;
    }
    // The transcript is added untrimmed and always last, so every instruction comes before it;
    // even with no optional fields, the prompt ends with these three lines.
    lines << QString() << QStringLiteral("--- MEETING TRANSCRIPT ---") << request.transcript
          << QStringLiteral("--- END TRANSCRIPT ---");
    // Lines are joined with single newlines, leaving no trailing newline.
    return lines.join(QLatin1Char('\n'));
}
