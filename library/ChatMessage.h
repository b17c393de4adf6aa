#pragma once

#include "library/StringEnum.h"
#include "platform/RandomUuid.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One message of a meeting's chat.
struct ChatMessage {
    enum class Role { user, assistant };

    QUuid id = randomUuid();
    Role role = Role::user;
    QString content;
    QDateTime timestamp;
    // The name of the engine that wrote a reply ("Claude", "Qwen3 4B"); absent
    // for questions and for replies kept before engines were recorded.
    std::optional<QString> provider;

    bool operator==(const ChatMessage&) const = default;
};

template <> struct StringEnumCases<ChatMessage::Role> {
    static constexpr std::array cases{
        std::pair{ChatMessage::Role::user, "user"},
        std::pair{ChatMessage::Role::assistant, "assistant"},
    };
};

size_t qHash(const ChatMessage& value, size_t seed = 0) noexcept;
