#pragma once

#include "platform/HttpClient.h"
#include "platform/ServiceHosts.h"

#include <QByteArray>
#include <QString>

// "OpenAI API", "Anthropic API", "Model hub": the service as its errors name it.
QString apiName(ServiceHosts::Service service);

// How every cloud service words a refused request, whatever the body holds:
// "<Service> API error (HTTP <status>): " and serviceErrorDetail. Any thread.
QString serviceErrorMessage(ServiceHosts::Service service, int status, const QByteArray& body);

// How every cloud service words `request` getting no reply: the service, its
// server (the address setting, so a proxy or a typo shows), what happened and
// what to try; the kind stays. A cancel, a refused address and a refused key
// are not about the service and keep their words. Any thread.
HttpError serviceTransportError(ServiceHosts::Service service, const HttpRequest& request, const HttpError& error);

// What a cloud service's refusal says, in one or two lines and never as markup
// or raw JSON: the service's own message when its JSON error reply has one
// ("error.message", "message", or "error" as a string), else the kind of error
// it names ("error.type", "error.code") after the status in words, else a short
// plain-text body, else the status in words ("Bad Gateway": the HTML page of a
// proxy, a body that is not UTF-8, an empty one). A refused key (401, 403) adds
// where to check it. Any thread.
QString serviceErrorDetail(int status, const QByteArray& body);

// The HTTP status in words: "Bad Gateway" for 502, "Server error" for a 5xx
// without a common name.
QString httpStatusText(int status);
