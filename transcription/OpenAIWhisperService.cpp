/*
 * Builds and sends the multipart transcription request and decodes its reply. `transcribe` checks
 * that the file exists and fits the size limit, reads it whole, and assembles the body from
 * `appendFormField` parts plus the file part. It then sends the body through `sendToService` with
 * a deadline based on the body's size. A non-success status becomes `WhisperError::httpError`. A
 * successful reply goes through `decodeReply`, which turns JSON errors into
 * `WhisperError::decodeFailure` and the reported language name into a code.
 */
#include "transcription/OpenAIWhisperService.h"

#include "engines/whisper/Languages.h"
#include "platform/Diagnostics.h"
#include "platform/HttpClient.h"
#include "platform/ServiceCall.h"
#include "platform/ServiceErrorDetail.h"
#include "platform/ServiceHosts.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

namespace {
// Multipart boundaries, headers and values are separated by CRLF.
const QByteArray crlf = "\r\n";
// Most of a transcript read: the segments of the longest file the service
// takes come to a few megabytes.
constexpr qint64 largestTranscriptReply = 32ll << 20;

// The service names the language in English ("english"); the rest of the
// program keeps codes. A value that is neither is left out, so the transcript's
// own language is detected instead.
std::optional<QString> languageCode(const QString& reported)
{
    // The returned string_view carries its own length, so the size is passed explicitly instead of
    // relying on a terminator.
    if (const std::optional<std::string_view> code = whisper::languageCode(reported.toStdString()))
        return QString::fromLatin1(code->data(), qsizetype(code->size()));
    // An empty name is dropped silently; only a non-empty unknown name is logged.
    if (!reported.isEmpty())
        Diagnostics::print(QStringLiteral("transcribe"),
                           QStringLiteral("the service reported the language '%1', which Whisper does not know; "
                                          "the transcript's language is detected instead.")
                               .arg(reported));
    return std::nullopt;
}

// The "verbose_json" record; throws JsonDecodingError.
TranscriptionResult readReply(const QByteArray& body)
{
    const QJsonObject reply = json::object(json::parse(body));
    TranscriptionResult result;
    // The text is required: a reply without it throws JsonDecodingError and nothing is kept.
    result.text = json::requiredString(reply, QStringLiteral("text"));
    if (const std::optional<QString> language = json::optionalString(reply, QStringLiteral("language")))
        result.language = languageCode(*language);
    // A missing segments array yields a transcript with no segments rather than an error.
    const QJsonArray segments = json::optionalArray(reply, QStringLiteral("segments")).value_or(QJsonArray());
    for (qsizetype i = 0; i < segments.size(); ++i) {
        // The entry's path is attached to any decoding error, so a bad fourth entry is reported
        // inside segments, 3.
        const QStringList path{QStringLiteral("segments"), QString::number(i)};
        try {
            const QJsonObject segment = json::object(segments[i]);
            TranscriptSegment kept;
            kept.start = json::requiredNumber(segment, QStringLiteral("start"));
            kept.end = json::requiredNumber(segment, QStringLiteral("end"));
            kept.text = json::requiredString(segment, QStringLiteral("text")).trimmed();
            // Blank segments are dropped after trimming, but a malformed segment anywhere fails
            // the whole reply.
            if (!kept.text.isEmpty())
                result.segments.append(kept);
        } catch (const JsonDecodingError& error) {
            throw error.inside(path);
        }
    }
    return result;
}
}

using WhisperError = OpenAIWhisperService::WhisperError;

WhisperError WhisperError::fileTooLarge(qint64 bytes)
{
    // The size is shown in MiB with one decimal, so 27,262,976 bytes reads as 26.0 MB.
    return {Kind::fileTooLarge, QString::asprintf("Audio is too large for the Whisper API: %.1f MB (limit is 25 MB).",
                                                  static_cast<double>(bytes) / 1048576.0)};
}

WhisperError WhisperError::httpError(int status, const QByteArray& body)
{
    // The status is kept next to the message and read back through status().
    return {Kind::httpError, serviceErrorMessage(ServiceHosts::Service::openAI, status, body), status};
}

WhisperError WhisperError::decodeFailure(const JsonDecodingError& error)
{
    return {Kind::decodeFailure, QStringLiteral("Could not read the %1's transcript. %2 Try again; if it keeps "
                                                "happening, choose Local Whisper in Settings → Transcription.")
                                     .arg(apiName(ServiceHosts::Service::openAI), error.message())};
}

WhisperError WhisperError::missingApiKey()
{
    return {Kind::missingApiKey, QStringLiteral("OpenAI API key is not set. Open Settings to add one.")};
}

void OpenAIWhisperService::appendFormField(QByteArray& body, const QByteArray& name, const QByteArray& value,
                                           const QByteArray& boundary)
{
    body += "--" + boundary + crlf;
    // Each text part is a boundary line, a Content-Disposition header, a blank line, then the
    // value.
    body += "Content-Disposition: form-data; name=\"" + name + "\"" + crlf + crlf;
    body += value + crlf;
}

TranscriptionResult OpenAIWhisperService::decodeReply(const QByteArray& body)
{
    try {
        return readReply(body);
    } catch (const JsonDecodingError& error) {
        // Any decoding error is rewrapped as the user-facing decodeFailure.
        throw WhisperError::decodeFailure(error);
    }
}

std::chrono::milliseconds OpenAIWhisperService::uploadDeadline(qint64 bodyBytes)
{
    constexpr std::chrono::minutes answering{5};
    constexpr qint64 slowUplinkBytesPerSecond = 32 * 1024;
    // The deadline is five minutes plus one second per 32 KiB of body. For example, a 20 MiB body
    // gets 300 + 640 = 940 seconds.
    return answering + std::chrono::seconds(bodyBytes / slowUplinkBytesPerSecond);
}

QCoro::Task<TranscriptionResult> OpenAIWhisperService::transcribe(QString filePath,
                                                                  std::function<void(double)> progress) const
{
    const QFileInfo info(filePath);
    if (!info.exists() || !info.isFile())
        throw UserFacingError(QStringLiteral("The audio file “%1” could not be found.").arg(info.fileName()));
    // The size is checked before the file is read, so an oversized file is never loaded or sent;
    // exactly 25 MiB is allowed.
    if (info.size() > maximumFileBytes)
        throw WhisperError::fileTooLarge(info.size());

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw UserFacingError(QStringLiteral("The audio file “%1” could not be read: %2").arg(info.fileName(), file.errorString()));
    // The whole file is read into memory, and the body reserves room for it plus 1 KiB for the
    // form fields.
    const QByteArray audio = file.readAll();

    // A fresh random boundary is made for each request, so it is unlikely to appear inside the
    // audio bytes.
    const QByteArray boundary = "Boundary-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    QByteArray body;
    body.reserve(audio.size() + 1024);
    appendFormField(body, "model", model.toUtf8(), boundary);
    appendFormField(body, "response_format", "verbose_json", boundary);
    // Without a language, the field is left out of the body altogether.
    if (language)
        appendFormField(body, "language", language->toUtf8(), boundary);
    body += "--" + boundary + crlf;
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + info.fileName().toUtf8() + "\"" + crlf;
    body += "Content-Type: audio/m4a" + crlf + crlf;
    body += audio + crlf;
    // The closing boundary carries the trailing "--" that ends the multipart body.
    body += "--" + boundary + "--" + crlf;

    HttpRequest request;
    request.method = "POST";
    request.url =
        ServiceHosts::url(settings, ServiceHosts::Service::openAI, QStringLiteral("/v1/audio/transcriptions"));
    request.timeout = HttpClient::uploadTimeout;
    // An explicit deadline overrides the one computed from the finished body's size.
    request.deadline = deadline.value_or(uploadDeadline(body.size()));
    request.largestReply = largestTranscriptReply;
    request.setHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.body = std::move(body);

    HttpHandlers handlers;
    if (progress) {
        handlers.uploadProgress = [progress](qint64 sent, qint64 total) {
            // The progress value is the fraction of the body sent, clamped into 0 to 1.
            progress(std::clamp(static_cast<double>(sent) / static_cast<double>(total), 0.0, 1.0));
        };
    }
    auto sending = sendToService(http, ServiceHosts::Service::openAI, std::move(request), std::move(handlers));
    const HttpReply reply = co_await sending;
    // Any non-success status throws, with the reply body passed on for the error text.
    if (!reply.isSuccess())
        throw WhisperError::httpError(reply.status, reply.body);
    co_return decodeReply(reply.body);
}
