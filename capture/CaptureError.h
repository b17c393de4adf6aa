/*
 * Defines an error with two kinds, each made only through its factory, which either prefixes the
 * writer's detail or gives a fixed message for a missing display.
 */
#pragma once

#include "platform/UserFacingError.h"

// Why a capture could not start.
class CaptureError : public UserFacingError {
public:
    enum class Kind { writerInit, noDisplay };

    static CaptureError writerInit(const QString& detail)
    {
        return CaptureError(Kind::writerInit, QStringLiteral("Media writer could not start: ") + detail);
    }
    static CaptureError noDisplay()
    {
        return CaptureError(Kind::noDisplay, QStringLiteral("No display found to capture."));
    }

    Kind kind() const noexcept { return m_kind; }

private:
    // Private, so every instance pairs a kind with the message of its factory.
    CaptureError(Kind kind, QString message) : UserFacingError(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};
