/*
 * A UserFacingError that also carries a Kind, so callers can branch on kind() while showing the
 * message. It is made only through two factories, since the constructor is private, and each
 * factory puts a fixed English phrase before the reason.
 */
#pragma once

#include "platform/UserFacingError.h"

// Why a meeting's speakers could not be labelled. The texts are English only.
class DiarizationError : public UserFacingError {
public:
    enum class Kind { audioLoadFailed, modelUnavailable };

    static DiarizationError audioLoadFailed(const QString& reason)
    {
        return DiarizationError(Kind::audioLoadFailed, QStringLiteral("Couldn't read audio for diarization: ") + reason);
    }
    static DiarizationError modelUnavailable(const QString& reason)
    {
        return DiarizationError(Kind::modelUnavailable,
                                QStringLiteral("Speaker diarization model unavailable: ") + reason);
    }

    Kind kind() const noexcept { return m_kind; }

private:
    DiarizationError(Kind kind, QString message) : UserFacingError(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};
