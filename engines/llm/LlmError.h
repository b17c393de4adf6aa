#pragma once

#include <stdexcept>
#include <string>

namespace llm {

// Every failure of the runtime (unreadable or malformed model files, a prompt too
// long for the model) arrives as this; what() is a sentence a user can read.
class LlmError : public std::runtime_error {
public:
    explicit LlmError(const std::string& message) : std::runtime_error(message) {}
};

// Thrown by a generation or a load whose stop token was triggered; the session
// stays usable.
class GenerationCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The generation was cancelled."; }
};

} // namespace llm
