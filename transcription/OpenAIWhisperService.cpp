#include "transcription/OpenAIWhisperService.h"

#include "engines/whisper/Languages.h"
#include "platform/Diagnostics.h"
#include "platform/HttpClient.h"
#include "platform/ServiceErrorDetail.h"
#include "platform/ServiceHosts.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {
const QByteArray crlf = "\r\n";
// Most of a transcript read: the segments of the longest file the service
// takes come to a few megabytes.
constexpr qint64 largestTranscriptReply = 32ll << 20;

// Reads a field that may be absent or null; throws when it holds another type.
std::optional<QJsonValue> optionalField(const QJsonObject& object, const QString& key, QJsonValue::Type type)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (value.type() != type)
        throw OpenAIWhisperService::WhisperError::decodeFailure(
            QStringLiteral("The value of \"%1\" has the wrong type.").arg(key));
    return value;
}

QJsonValue requiredField(const QJsonObject& object, const QString& key, QJsonValue::Type type)
{
    std::optional<QJsonValue> value = optionalField(object, key, type);
    if (!value)
        throw OpenAIWhisperService::WhisperError::decodeFailure(QStringLiteral("No value for \"%1\".").arg(key));
    return *value;
}

// The service names the language in English ("english"); the rest of the
// program keeps codes. A value that is neither is left out, so the transcript's
// own language is detected instead.
std::optional<QString> languageCode(const QString& reported)
{
    if (const std::optional<std::string_view> code = whisper::languageCode(reported.toStdString()))
        return QString::fromLatin1(code->data(), qsizetype(code->size()));
    if (!reported.isEmpty())
        Diagnostics::print(QStringLiteral("transcribe"),
                           QStringLiteral("the service reported the language '%1', which Whisper does not know; "
                                          "the transcript's language is detected instead.")
                               .arg(reported));
    return std::nullopt;
}
}

using WhisperError = OpenAIWhisperService::WhisperError;

WhisperError WhisperError::fileTooLarge(qint64 bytes)
{
    return {Kind::fileTooLarge, QString::asprintf("Audio is too large for the Whisper API: %.1f MB (limit is 25 MB).",
                                                  static_cast<double>(bytes) / 1048576.0)};
}

WhisperError WhisperError::httpError(int status, const QByteArray& body)
{
    return {Kind::httpError, serviceErrorMessage(ServiceHosts::Service::openAI, status, body), status};
}

WhisperError WhisperError::decodeFailure(const QString& detail)
{
    return {Kind::decodeFailure, QStringLiteral("Could not parse Whisper response: ") + detail};
}

WhisperError WhisperError::missingApiKey()
{
    return {Kind::missingApiKey, QStringLiteral("OpenAI API key is not set. Open Settings to add one.")};
}

void OpenAIWhisperService::appendFormField(QByteArray& body, const QByteArray& name, const QByteArray& value,
                                           const QByteArray& boundary)
{
    body += "--" + boundary + crlf;
    body += "Content-Disposition: form-data; name=\"" + name + "\"" + crlf + crlf;
    body += value + crlf;
}

TranscriptionResult OpenAIWhisperService::decodeReply(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw WhisperError::decodeFailure(QStringLiteral("The reply is not valid JSON (%1).").arg(parseError.errorString()));
    if (!document.isObject())
        throw WhisperError::decodeFailure(QStringLiteral("The reply is not a JSON object."));
    const QJsonObject reply = document.object();

    TranscriptionResult result;
    result.text = requiredField(reply, QStringLiteral("text"), QJsonValue::String).toString();
    if (const auto language = optionalField(reply, QStringLiteral("language"), QJsonValue::String))
        result.language = languageCode(language->toString());
    const auto segments = optionalField(reply, QStringLiteral("segments"), QJsonValue::Array);
    for (const QJsonValue& entry : segments ? segments->toArray() : QJsonArray()) {
        if (!entry.isObject())
            throw WhisperError::decodeFailure(QStringLiteral("A segment is not a JSON object."));
        const QJsonObject segment = entry.toObject();
        const double start = requiredField(segment, QStringLiteral("start"), QJsonValue::Double).toDouble();
        const double end = requiredField(segment, QStringLiteral("end"), QJsonValue::Double).toDouble();
        const QString text = requiredField(segment, QStringLiteral("text"), QJsonValue::String).toString().trimmed();
        if (text.isEmpty())
            continue;
        TranscriptSegment kept;
        kept.text = text;
        kept.start = start;
        kept.end = end;
        result.segments.append(kept);
    }
    return result;
}

std::chrono::milliseconds OpenAIWhisperService::uploadDeadline(qint64 bodyBytes)
{
    constexpr std::chrono::minutes answering{5};
    constexpr qint64 slowUplinkBytesPerSecond = 32 * 1024;
    return answering + std::chrono::seconds(bodyBytes / slowUplinkBytesPerSecond);
}

QCoro::Task<TranscriptionResult> OpenAIWhisperService::transcribe(QString filePath,
                                                                  std::function<void(double)> progress) const
{
    const QFileInfo info(filePath);
    if (!info.exists() || !info.isFile())
        throw UserFacingError(QStringLiteral("The audio file “%1” could not be found.").arg(info.fileName()));
    if (info.size() > maximumFileBytes)
        throw WhisperError::fileTooLarge(info.size());

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw UserFacingError(QStringLiteral("The audio file “%1” could not be read: %2").arg(info.fileName(), file.errorString()));
    const QByteArray audio = file.readAll();

    const QByteArray boundary = "Boundary-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    QByteArray body;
    body.reserve(audio.size() + 1024);
    appendFormField(body, "model", model.toUtf8(), boundary);
    appendFormField(body, "response_format", "verbose_json", boundary);
    if (language)
        appendFormField(body, "language", language->toUtf8(), boundary);
    body += "--" + boundary + crlf;
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + info.fileName().toUtf8() + "\"" + crlf;
    body += "Content-Type: audio/m4a" + crlf + crlf;
    body += audio + crlf;
    body += "--" + boundary + "--" + crlf;

    HttpRequest request;
    request.method = "POST";
    request.url =
        ServiceHosts::url(settings, ServiceHosts::Service::openAI, QStringLiteral("/v1/audio/transcriptions"));
    request.timeout = HttpClient::uploadTimeout;
    request.deadline = deadline.value_or(uploadDeadline(body.size()));
    request.largestReply = largestTranscriptReply;
    request.setHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.body = std::move(body);

    HttpHandlers handlers;
    if (progress) {
        handlers.uploadProgress = [progress](qint64 sent, qint64 total) {
            progress(std::clamp(static_cast<double>(sent) / static_cast<double>(total), 0.0, 1.0));
        };
    }
    auto sending = http.send(std::move(request), std::move(handlers));
    const HttpReply reply = co_await sending;
    if (!reply.isSuccess())
        throw WhisperError::httpError(reply.status, reply.body);
    co_return decodeReply(reply.body);
}
