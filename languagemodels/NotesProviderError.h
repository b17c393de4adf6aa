#pragma once

#include "platform/ServiceHosts.h"
#include "platform/UserFacingError.h"

#include <QCoreApplication>

// Why a notes engine, or the choice of one, failed. The text is what the notes
// view shows; only `onDeviceUnavailable` carries its whole text already. A
// cloud service's failure names the service and what the user can do.
class NotesProviderError : public UserFacingError {
    Q_DECLARE_TR_FUNCTIONS(NotesProviderError)
public:
    enum class Kind { httpError, decodeFailure, unexpectedResponse, onDeviceUnavailable, noKeyConfigured };

    // The service refused: its status and what its body says.
    static NotesProviderError httpError(ServiceHosts::Service service, int status, const QByteArray& body);
    // A local model's reply held no notes of the expected shape.
    static NotesProviderError decodeFailure(const QString& detail);
    // The service's structured answer did not fit its schema; `reason` says where.
    static NotesProviderError unreadableAnswer(ServiceHosts::Service service, const QString& reason);
    // The service's reply is not the envelope its API answers with; `detail`
    // names what is missing ("no tool_use block in response").
    static NotesProviderError unexpectedResponse(ServiceHosts::Service service, const QString& detail);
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
