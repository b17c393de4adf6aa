#include "platform/ServiceErrorDetail.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace {

// The message of a JSON error reply, or nothing when the body is no such reply.
QString serviceMessage(const QByteArray& body)
{
    const QJsonValue error = QJsonDocument::fromJson(body).object().value(QStringLiteral("error"));
    if (error.isString())
        return error.toString().trimmed();
    return error.toObject().value(QStringLiteral("message")).toString().trimmed();
}

// Invalid UTF-8 is shown as nothing rather than as replacement characters.
QString bodyText(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    return decoder.hasError() ? QString() : text;
}

bool endsSentence(const QString& text)
{
    return text.endsWith(u'.') || text.endsWith(u'!') || text.endsWith(u'?');
}

}  // namespace

QString serviceErrorDetail(int status, const QByteArray& body)
{
    const QString message = serviceMessage(body);
    QString detail = message.isEmpty() ? bodyText(body) : message;
    if (status != 401 && status != 403)
        return detail;
    if (!detail.isEmpty())
        detail += endsSentence(detail) ? QStringLiteral(" ") : QStringLiteral(". ");
    //: Added to a cloud service's error when it refused the API key
    return detail + QCoreApplication::translate("ServiceErrorDetail", "Check the API key in Settings → Engines & Keys.");
}
