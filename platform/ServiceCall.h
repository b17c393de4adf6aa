#pragma once

#include "platform/HttpClient.h"
#include "platform/ServiceHosts.h"

// Sends one request to a cloud service through `http`. The reply comes back
// whatever its status; a request that gets no reply throws HttpError in the
// service's own words (serviceTransportError), so the user learns which
// service at which server failed. Main thread, as HttpClient.
QCoro::Task<HttpReply> sendToService(HttpClient& http, ServiceHosts::Service service, HttpRequest request,
                                     HttpHandlers handlers = {});
