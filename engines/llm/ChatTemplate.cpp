/*
 * Renders a message list as text with im_start/im_end markers, one block per message, and ends
 * with an open assistant turn for the model to continue. Each assistant message is split at its
 * last "</think>": what follows it becomes the content, and the text between the last "<think>"
 * and the first "</think>" becomes the reasoning. The reasoning is written back only for assistant
 * turns after the last user message.
 */
#include "engines/llm/ChatTemplate.h"

namespace llm {
namespace {
const char* roleName(ChatMessage::Role role)
{
    switch (role) {
    case ChatMessage::Role::system: return "system";
    case ChatMessage::Role::user: return "user";
    case ChatMessage::Role::assistant: return "assistant";
    }
    return "user";
}

std::string withoutLeadingNewlines(const std::string& text)
{
    const std::size_t first = text.find_first_not_of('\n');
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string withoutTrailingNewlines(const std::string& text)
{
    const std::size_t last = text.find_last_not_of('\n');
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}
} // namespace

std::string renderChat(const std::vector<ChatMessage>& messages)
{
    // With no user message, lastQuery stays at the final index, so no assistant turn comes after
    // it and all reasoning is dropped.
    std::size_t lastQuery = messages.empty() ? 0 : messages.size() - 1;
    for (std::size_t i = messages.size(); i-- > 0;) {
        if (messages[i].role == ChatMessage::Role::user) {
            lastQuery = i;
            break;
        }
    }
    std::string text;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const ChatMessage& message = messages[i];
        if (message.role != ChatMessage::Role::assistant) {
            text += std::string("<|im_start|>") + roleName(message.role) + "\n" + message.content + "<|im_end|>\n";
            continue;
        }
        std::string content = message.content;
        std::string reasoning;
        const std::size_t close = content.rfind("</think>");
        if (close != std::string::npos) {
            const std::string before = content.substr(0, content.find("</think>"));
            const std::size_t open = before.rfind("<think>");
            // The offsets 7 and 8 are the lengths of "<think>" and "</think>".
            reasoning = withoutLeadingNewlines(withoutTrailingNewlines(open == std::string::npos ? before : before.substr(open + 7)));
            content = withoutLeadingNewlines(content.substr(close + 8));
        }
        text += "<|im_start|>assistant\n";
        // For example, [user, assistant] gives lastQuery 0, and the final assistant turn at index
        // 1 gets a think block even when its reasoning is empty.
        if (i > lastQuery && (i + 1 == messages.size() || !reasoning.empty()))
            text += "<think>\n" + withoutLeadingNewlines(withoutTrailingNewlines(reasoning)) + "\n</think>\n\n" + withoutLeadingNewlines(content);
        else
            text += content;
        text += "<|im_end|>\n";
    }
    text += "<|im_start|>assistant\n";
    return text;
}

} // namespace llm
