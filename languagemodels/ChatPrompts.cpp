/*
 * Holds the fixed prompt texts and fills them in with a meeting's transcript. systemPrompt feeds
 * the cloud engines' system field. buildFlatChatPrompt makes the single text that on-device
 * engines take, holding the transcript, the earlier turns and the question together.
 */
#include "languagemodels/ChatPrompts.h"

namespace ChatPrompts {

const QString systemPromptTemplate = QStringLiteral(
    "You are a meeting analyst assistant. The user is asking questions about a recorded meeting; the full transcript "
    "follows below.\n\nGuidelines:\n- Answer accurately based on the transcript. If something isn't in the transcript, "
    "say so — don't invent details.\n- Respond in the same language the user is writing in (English, Spanish, etc.).\n"
    "- Quote short excerpts when useful, but don't paste large blocks.\n- The transcript may contain transcription "
    "errors and does NOT label speakers; infer meaning from context.\n\n--- MEETING TRANSCRIPT ---\n{transcript}\n"
    "--- END TRANSCRIPT ---");

const QString onDeviceInstructions = QStringLiteral(
    "You are an assistant that answers questions about a recorded meeting. Use only information present in the "
    "transcript below. If the user asks about something the transcript doesn't cover, say so plainly. Keep answers "
    "concise and respond in the same language as the user's question.");

QString systemPrompt(const QString& transcript)
{
    // Spliced rather than replaced, so a transcript that itself holds the
    // placeholder is inserted as it is.
    const QString placeholder = QStringLiteral("{transcript}");
    // Only the template is searched. A transcript reading "see {transcript}" therefore lands in
    // the prompt literally, and the placeholder's own characters are skipped by adding its size.
    const qsizetype at = systemPromptTemplate.indexOf(placeholder);
    return systemPromptTemplate.left(at) + transcript + systemPromptTemplate.mid(at + placeholder.size());
}

QString buildFlatChatPrompt(const QString& transcript, const QList<ChatMessage>& history, const QString& question)
{
    // The empty string after the end marker becomes a blank line once the lines are joined.
    QStringList lines{QStringLiteral("--- MEETING TRANSCRIPT ---"), transcript, QStringLiteral("--- END TRANSCRIPT ---"),
                      QString()};
    // With no history, the conversation block and its trailing blank line are left out entirely.
    if (!history.isEmpty()) {
        lines << QStringLiteral("--- PREVIOUS CONVERSATION ---");
        for (const ChatMessage& message : history) {
            // Every role other than user is labelled "Assistant". History [user "Hi", assistant
            // "Hello"] with question "Why?" gives the transcript block, a blank line, the
            // conversation marker, "User: Hi", "Assistant: Hello", the end marker, a blank line,
            // then "Current user question: Why?".
            const QString speaker = message.role == ChatMessage::Role::user ? QStringLiteral("User")
                                                                            : QStringLiteral("Assistant");
            lines << speaker + QStringLiteral(": ") + message.content;
        }
        lines << QStringLiteral("--- END PREVIOUS CONVERSATION ---") << QString();
    }
    lines << QStringLiteral("Current user question: ") + question;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace ChatPrompts
