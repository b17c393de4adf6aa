#pragma once

#include "platform/UserFacingError.h"

#include <QCoreApplication>

// Why a notes engine, or the choice of one, failed. The text is what the notes
// view shows; only `onDeviceUnavailable` carries its whole text already.
class NotesProviderError : public UserFacingError {
    Q_DECLARE_TR_FUNCTIONS(NotesProviderError)
public:
    enum class Kind { httpError, decodeFailure, unexpectedResponse, onDeviceUnavailable, noKeyConfigured };

    static NotesProviderError httpError(int status, const QString& body);
    static NotesProviderError decodeFailure(const QString& detail);
    static NotesProviderError unexpectedResponse(const QString& detail);
    static NotesProviderError onDeviceUnavailable(const QString& reason);
    static NotesProviderError noKeyConfigured();

    Kind kind() const noexcept { return m_kind; }
    // The HTTP status of `httpError`, else 0.
    int status() const noexcept { return m_status; }

private:
    NotesProviderError(Kind kind, QString message, int status = 0)
        : UserFacingError(std::move(message)), m_kind(kind), m_status(status) {}
    Kind m_kind;
    int m_status;
};
