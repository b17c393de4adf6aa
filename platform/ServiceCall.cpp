#include "platform/ServiceCall.h"

#include "platform/ServiceErrorDetail.h"

QCoro::Task<HttpReply> sendToService(HttpClient& http, ServiceHosts::Service service, HttpRequest request,
                                     HttpHandlers handlers)
{
    // The body stays shared with the request being sent: no copy of an upload.
    const HttpRequest sent = request;
    try {
        auto sending = http.send(std::move(request), std::move(handlers));
        co_return co_await sending;
    } catch (const HttpError& error) {
        throw serviceTransportError(service, sent, error);
    }
}
