#pragma once

#include <string>
#include <vector>

namespace llm {

struct ChatMessage {
    enum class Role { system, user, assistant };
    Role role;
    std::string content;
};

// The text Qwen3's chat template makes of a conversation without tools, ending
// with the opening of the assistant's turn. Assistant turns before the last user
// message lose their reasoning block, as the template drops it. Thinking stays
// on (the template's default); a "/no_think" in the user's text turns it off.
std::string renderChat(const std::vector<ChatMessage>& messages);

} // namespace llm
