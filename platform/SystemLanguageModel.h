#pragma once

#include "platform/UserFacingError.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <memory>

// Why the system model gave no reply, in the model's own words. Its kind tells
// a request too long for the model's context (the instructions, the prompt and
// the reply together) from every other failure.
class SystemLanguageModelError : public UserFacingError {
public:
    enum class Kind { exceededContextWindow, other };

    SystemLanguageModelError(Kind kind, QString description) : UserFacingError(std::move(description)), m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

// The operating system's own on-device language model, asked for structured
// replies (a prompt, instructions and the schema of the record to fill,
// answered with that record as a JSON object) or plain text. Linux desktops have no such system model,
// so the standard instance always reports `unsupportedSystem`; the interface
// stays so that the notes and chat engines built on it keep their behaviour the
// day one exists, and tests can stand in a model.
class SystemLanguageModel {
public:
    enum class Availability {
        available,
        unsupportedSystem,  // the system offers no on-device model at all
        deviceNotEligible,
        intelligenceNotEnabled,
        modelNotReady,
        otherReason,
    };

    virtual ~SystemLanguageModel() = default;

    virtual Availability availability() const = 0;
    // One request in a fresh session; throws SystemLanguageModelError on any failure.
    virtual QCoro::Task<QJsonObject> respond(QString instructions, QString prompt, QJsonObject replySchema) = 0;
    // The same for a plain-text reply.
    virtual QCoro::Task<QString> respondText(QString instructions, QString prompt) = 0;

    // The model of this system (always unavailable on Linux); the application
    // object makes the one the program uses.
    static std::unique_ptr<SystemLanguageModel> ofThisSystem();
};
