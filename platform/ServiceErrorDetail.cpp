#include "platform/ServiceErrorDetail.h"

#include "platform/Graphemes.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStringDecoder>

#include <optional>
#include <utility>

namespace {

// About two lines of the error banner.
constexpr qsizetype longestDetail = 240;

// Text as one line, or nothing when it is markup or JSON, which say nothing to a reader.
QString readable(const QString& text)
{
    const QString line = text.simplified();
    if (line.startsWith(u'<') || line.startsWith(u'{') || line.startsWith(u'['))
        return {};
    if (graphemeCount(line) <= longestDetail)
        return line;
    return firstGraphemes(line, longestDetail - 1).trimmed() + u'…';
}

QString readableString(const QJsonValue& value)
{
    return value.isString() ? readable(value.toString()) : QString();
}

// Invalid UTF-8 is no text at all.
std::optional<QString> utf8Text(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// What a JSON error reply says, as OpenAI, Anthropic and the gateways in front
// of them write it; nothing when the body is not such a reply.
QString jsonErrorDetail(int status, const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return {};
    const QJsonObject reply = document.object();
    const QJsonValue error = reply.value(QStringLiteral("error"));
    const QJsonObject errorObject = error.toObject();
    for (const QJsonValue& said : {errorObject.value(QStringLiteral("message")), reply.value(QStringLiteral("message")), error}) {
        if (QString message = readableString(said); !message.isEmpty())
            return message;
    }
    // Only the kind of error: kept as the service spells it, for a search or a support request.
    QStringList kinds;
    for (const QString& key : {QStringLiteral("type"), QStringLiteral("code")}) {
        const QJsonValue value = errorObject.value(key);
        const QString kind = value.isDouble() ? QString::number(value.toInteger()) : readableString(value);
        if (!kind.isEmpty() && !kinds.contains(kind))
            kinds.append(kind);
    }
    if (kinds.isEmpty())
        return {};
    return httpStatusText(status) + QStringLiteral(" (") + kinds.join(QStringLiteral(", ")) + u')';
}

// The server as the address setting names it: its host, and its port when one is given.
QString serverText(const QUrl& url)
{
    return url.port() < 0 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
}

QString withoutFullStop(QString text)
{
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

bool endsSentence(const QString& text)
{
    return text.endsWith(u'.') || text.endsWith(u'!') || text.endsWith(u'?') || text.endsWith(u'…');
}

}  // namespace

QString apiName(ServiceHosts::Service service)
{
    switch (service) {
    case ServiceHosts::Service::openAI: return QStringLiteral("OpenAI API");
    case ServiceHosts::Service::anthropic: return QStringLiteral("Anthropic API");
    case ServiceHosts::Service::modelHub: return QStringLiteral("Model hub");
    }
    return {};
}

QString httpStatusText(int status)
{
    static const std::pair<int, const char*> names[] = {
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {413, "Content Too Large"},
        {415, "Unsupported Media Type"},
        {422, "Unprocessable Content"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        // Anthropic's own status for a service too busy to answer.
        {529, "Overloaded"},
    };
    for (const auto& [code, name] : names) {
        if (code == status)
            return QString::fromLatin1(name);
    }
    if (status >= 500 && status <= 599)
        return QStringLiteral("Server error");
    if (status >= 400 && status <= 499)
        return QStringLiteral("Request refused");
    return QStringLiteral("Unexpected reply");
}

QString serviceErrorDetail(int status, const QByteArray& body)
{
    QString detail = jsonErrorDetail(status, body);
    if (detail.isEmpty())
        detail = readable(utf8Text(body).value_or(QString()));
    if (detail.isEmpty())
        detail = httpStatusText(status);
    if (status != 401 && status != 403)
        return detail;
    detail += endsSentence(detail) ? QStringLiteral(" ") : QStringLiteral(". ");
    //: Added to a cloud service's error when it refused the API key
    return detail + QCoreApplication::translate("ServiceErrorDetail", "Check the API key in Settings → Engines & Keys.");
}

QString serviceErrorMessage(ServiceHosts::Service service, int status, const QByteArray& body)
{
    // One call: a detail that holds "%1" stays as the service wrote it.
    return QStringLiteral("%1 error (HTTP %2): %3")
        .arg(apiName(service), QString::number(status), serviceErrorDetail(status, body));
}

HttpError serviceTransportError(ServiceHosts::Service service, const HttpRequest& request, const HttpError& error)
{
    const QString name = apiName(service);
    const QString server = serverText(request.url);
    switch (error.kind()) {
    case HttpError::Kind::timedOut:
        //: A cloud service sent nothing for the request's whole timeout; %1 is e.g. "OpenAI API", %2 its server such as "api.openai.com", %3 how long, such as "2 minutes"
        return error.reworded(QCoreApplication::translate("ServiceErrorDetail",
                                                          "The %1 at %2 did not answer for %3, so Mirvel stopped "
                                                          "waiting. Check the internet connection, or try again later.")
                                  .arg(name, server, waitedText(request.timeout)));
    case HttpError::Kind::transport:
        //: The connection to a cloud service failed; %1 is e.g. "Anthropic API", %2 its server, %3 why, such as "Connection refused"
        return error.reworded(QCoreApplication::translate("ServiceErrorDetail",
                                                          "The connection to the %1 at %2 failed: %3. Check the "
                                                          "internet connection and try again.")
                                  .arg(name, server, withoutFullStop(error.detail())));
    case HttpError::Kind::tooSlow:
        //: A cloud service's answer took too long; %1 is e.g. "OpenAI API", %2 its server, %3 how long Mirvel waited, such as "5 minutes"
        return error.reworded(QCoreApplication::translate("ServiceErrorDetail",
                                                          "The %1 at %2 was too slow: its answer was not complete "
                                                          "after %3, so Mirvel stopped waiting. Try again later.")
                                  .arg(name, server, waitedText(request.deadline.value_or(request.timeout))));
    case HttpError::Kind::replyTooLarge:
        //: A cloud service's reply was cut off for its size; %1 is e.g. "OpenAI API", %2 its server, %3 the most that is read, such as "4.2 MB"
        return error.reworded(QCoreApplication::translate("ServiceErrorDetail",
                                                          "The %1 at %2 sent a reply larger than %3, more than it "
                                                          "can be, so it was not read to the end.")
                                  .arg(name, server,
                                       QLocale().formattedDataSize(request.largestReply, 1, QLocale::DataSizeSIFormat)));
    case HttpError::Kind::insecureUrl:
    case HttpError::Kind::controlCharacterInHeader:
    case HttpError::Kind::cancelled:
        break;
    }
    return error;
}
