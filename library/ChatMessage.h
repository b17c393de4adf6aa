#pragma once

#include "library/StringEnum.h"
#include "platform/RandomUuid.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

// One message of a meeting's chat.
struct ChatMessage {
    enum class Role { user, assistant };

    QUuid id = randomUuid();
    Role role = Role::user;
    QString content;
    QDateTime timestamp;

    bool operator==(const ChatMessage&) const = default;
};

template <> struct StringEnumCases<ChatMessage::Role> {
    static constexpr std::array cases{
        std::pair{ChatMessage::Role::user, "user"},
        std::pair{ChatMessage::Role::assistant, "assistant"},
    };
};

size_t qHash(const ChatMessage& value, size_t seed = 0) noexcept;
