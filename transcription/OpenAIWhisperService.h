#pragma once

#include "platform/JsonDecoding.h"
#include "transcription/TranscriptionEngine.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class HttpClient;
class SettingsStore;

// One upload of one audio file to OpenAI's audio transcription endpoint, as
// multipart form data asking for the "verbose_json" reply. No retry, no
// chunking: a file over 25 MiB is refused before anything is sent. The whole
// file and body are held in memory. Made for one request, on the main thread;
// the transfer runs in the HTTP client.
struct OpenAIWhisperService {
    class WhisperError : public UserFacingError {
    public:
        enum class Kind { fileTooLarge, httpError, decodeFailure, missingApiKey };

        static WhisperError fileTooLarge(qint64 bytes);
        static WhisperError httpError(int status, const QByteArray& body);
        // "Could not read the OpenAI API's transcript." with what is wrong with it and what to try.
        static WhisperError decodeFailure(const JsonDecodingError& error);
        static WhisperError missingApiKey();

        Kind kind() const noexcept { return m_kind; }
        int status() const noexcept { return m_status; }

    private:
        WhisperError(Kind kind, QString message, int status = 0)
            : UserFacingError(std::move(message)), m_kind(kind), m_status(status) {}
        Kind m_kind;
        int m_status;
    };

    static constexpr qint64 maximumFileBytes = 25 * 1024 * 1024;

    QString apiKey;
    QString model;
    std::optional<QString> language;
    HttpClient& http;
    // Holds the service's address.
    const SettingsStore& settings;
    // How long the whole upload and answer may take; none: `uploadDeadline`
    // of the body's size.
    std::optional<std::chrono::milliseconds> deadline = std::nullopt;

    // Minutes for the service to answer, plus the body at a slow uplink's
    // speed: a large file on a slow line is not cut off, a server that
    // trickles its answer is given up.
    static std::chrono::milliseconds uploadDeadline(qint64 bodyBytes);

    // `progress` gets the share of the body sent (0 to 1), on the main thread.
    // Throws WhisperError, HttpError in the service's words when the request gets
    // no reply, or a UserFacingError when the file cannot be read.
    QCoro::Task<TranscriptionResult> transcribe(QString filePath, std::function<void(double)> progress) const;

    // One text part of the multipart body.
    static void appendFormField(QByteArray& body, const QByteArray& name, const QByteArray& value,
                                const QByteArray& boundary);
    // The reply body as the result, its language as a code (none for a name
    // Whisper does not know); throws decodeFailure.
    static TranscriptionResult decodeReply(const QByteArray& body);
};
