/*
 * Tests OpenAIWhisperService against a fake server reached through the OpenAI host setting. The
 * tests cover the exact multipart upload, the file size limit, the wording of errors for failed or
 * unreadable replies, and how reported language names map to codes. They also cover the cap on
 * reply size, the deadline for a slow answer and an unreachable host. A few checks cover the
 * engine's mapping of upload share to progress phases and the fixed error texts.
 */
#include "support/PrivateSettingsStore.h"
#include "transcription/OpenAITranscriptionEngine.h"
#include "transcription/OpenAIWhisperService.h"

#include "platform/HttpClient.h"
#include "platform/ServiceHosts.h"
#include "support/FakeApiServer.h"
#include "support/TaskOutcome.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using WhisperError = OpenAIWhisperService::WhisperError;
using Reply = FakeApiServer::Reply;

namespace {
// The reply exercises the mapping rules. Its segment 1 is only white space and is dropped. Its
// segment 2 starts at 1.0, before the previous end of 1.2, and is kept. It also carries an extra
// "tokens" field, and its language is named as a word rather than a code.
const QByteArray verboseReply = R"({"task":"transcribe","language":"english","duration":2.5,"text":" Hello there. General Kenobi.",
    "segments":[{"id":0,"start":0.0,"end":1.2,"text":" Hello there. "},{"id":1,"start":1.2,"end":1.2,"text":"   "},
                {"id":2,"start":1.0,"end":2.5,"text":"General Kenobi.","tokens":[1,2]}]})";

class OpenAIWhisperServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every service the fixture builds sends to this server, because it reads the host from
        // these settings.
        settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::openAI), server.baseUrl());
    }

    QString audioFile(const QByteArray& contents, const QString& name = QStringLiteral("audio.m4a"))
    {
        const QString path = folder.filePath(name);
        TestSupport::writeFile(path, contents);
        return path;
    }

    TaskOutcome<TranscriptionResult> transcribe(const QString& path, std::optional<QString> language = std::nullopt,
                                                std::function<void(double)> progress = {})
    {
        // A new service per call, each with the same key, which is expected back as "Bearer
        // sk-test" in the authorization header.
        const OpenAIWhisperService service{QStringLiteral("sk-test"), QStringLiteral("whisper-1"), language, http,
                                           settings};
        return outcomeOf(service.transcribe(path, std::move(progress)));
    }

    QTemporaryDir folder{TestSupport::temporaryRoot() + QStringLiteral("/whisper-XXXXXX")};
    FakeApiServer server;
    PrivateSettingsStore settings;
    HttpClient http;
};

// The words of a reply that holds no transcript: the service, what is wrong, what to try.
QString unreadable(const QString& problem)
{
    return "Could not read the OpenAI API's transcript. " + problem
           + " Try again; if it keeps happening, choose Local Whisper in Settings → Transcription.";
}

Reply withStatus(int status, Reply reply)
{
    reply.status = status;
    return reply;
}

// The body the service must send for `audio`, with the boundary it chose.
QByteArray expectedBody(const QByteArray& boundary, const std::optional<QByteArray>& language, const QByteArray& audio)
{
    // The expected parts in order are model, response_format, the optional language, and the file.
    // Each opens with the boundary, lines end in CRLF, and the body closes with the boundary
    // followed by "--".
    const QByteArray open = "--" + boundary + "\r\n";
    QByteArray body = open + "Content-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-1\r\n" + open
        + "Content-Disposition: form-data; name=\"response_format\"\r\n\r\nverbose_json\r\n";
    if (language)
        body += open + "Content-Disposition: form-data; name=\"language\"\r\n\r\n" + *language + "\r\n";
    body += open + "Content-Disposition: form-data; name=\"file\"; filename=\"audio.m4a\"\r\nContent-Type: audio/m4a\r\n\r\n"
        + audio + "\r\n--" + boundary + "--\r\n";
    return body;
}
}

TEST_F(OpenAIWhisperServiceTest, SendsTheMultipartBodyByteForByteAndMapsTheReply)
{
    server.script("POST", "/v1/audio/transcriptions", Reply::json(200, verboseReply));
    // The length 21 is given explicitly so the leading NUL does not cut the literal. The bytes
    // include CRLF, a boundary-like line and 0xff, and the body check shows they are sent
    // unescaped.
    const QByteArray audio("\x00\x01\r\n--Boundary-fake\xff", 21);
    const QString path = audioFile(audio);

    const TaskOutcome<TranscriptionResult> without = transcribe(path);
    const TaskOutcome<TranscriptionResult> with = transcribe(path, QStringLiteral("es"));

    ASSERT_TRUE(without.value);
    // The top-level text is kept as sent, spaces included, while segment texts are trimmed.
    EXPECT_EQ(without.value->text, " Hello there. General Kenobi.");
    // The service names the language; the program keeps its code.
    EXPECT_EQ(without.value->language, QStringLiteral("en"));
    ASSERT_EQ(without.value->segments.size(), 2);
    EXPECT_EQ(without.value->segments[0].text, "Hello there.");
    EXPECT_EQ(without.value->segments[0].end, 1.2);
    // Kept as sent, overlap included.
    EXPECT_EQ(without.value->segments[1].start, 1.0);
    EXPECT_FALSE(without.value->segments[1].speakerId);
    EXPECT_NE(without.value->segments[0].id, without.value->segments[1].id);

    const std::vector<FakeApiServer::Request> seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    QByteArray boundaries[2];
    for (int i = 0; i < 2; ++i) {
        const QByteArray contentType = seen[i].header("content-type");
        ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary=Boundary-")) << contentType.toStdString();
        boundaries[i] = contentType.mid(contentType.indexOf('=') + 1);
        // 45 is the 9 characters of "Boundary-" plus a 36-character UUID, which must be upper
        // case.
        EXPECT_EQ(boundaries[i].size(), 45);
        const QByteArray uuid = boundaries[i].mid(9);
        EXPECT_EQ(uuid, uuid.toUpper());
        EXPECT_EQ(seen[i].header("authorization"), "Bearer sk-test");
    }
    // Each request chooses a new boundary.
    EXPECT_NE(boundaries[0], boundaries[1]);
    EXPECT_EQ(seen[0].body, expectedBody(boundaries[0], std::nullopt, audio));
    EXPECT_EQ(seen[1].body, expectedBody(boundaries[1], "es", audio));
}

TEST_F(OpenAIWhisperServiceTest, FilesOverTwentyFiveMebibytesAreRefusedBeforeSending)
{
    server.script("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"ok"})"));
    // A file of exactly maximumFileBytes is accepted; one byte more is refused without contacting
    // the server.
    const QString atLimit = audioFile(QByteArray(OpenAIWhisperService::maximumFileBytes, 'a'));
    const QString overLimit = audioFile(QByteArray(OpenAIWhisperService::maximumFileBytes + 1, 'a'), "big.m4a");

    const std::optional<WhisperError> refused = transcribe(overLimit).errorAs<WhisperError>();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), WhisperError::Kind::fileTooLarge);
    EXPECT_EQ(refused->message(), "Audio is too large for the Whisper API: 25.0 MB (limit is 25 MB).");
    EXPECT_EQ(server.requestCount(), 0u);
    // Sizes are shown in units of 1,048,576 bytes: 30,000,000 bytes ÷ 1,048,576 ≈ 28.61, which is
    // shown as 28.6.
    EXPECT_EQ(WhisperError::fileTooLarge(30000000).message(),
              "Audio is too large for the Whisper API: 28.6 MB (limit is 25 MB).");
    // A missing file is reported by its name before any request is made.
    const std::optional<UserFacingError> missing = transcribe(folder.filePath("gone.m4a")).errorAs<UserFacingError>();
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message(), "The audio file “gone.m4a” could not be found.");
    EXPECT_EQ(server.requestCount(), 0u);

    std::vector<double> fractions;
    const TaskOutcome<TranscriptionResult> sent = transcribe(atLimit, std::nullopt, [&](double f) { fractions.push_back(f); });
    ASSERT_TRUE(sent.value);
    EXPECT_EQ(sent.value->text, "ok");
    EXPECT_TRUE(sent.value->segments.isEmpty());
    EXPECT_FALSE(sent.value->language);
    ASSERT_FALSE(fractions.empty());
    // Upload progress never decreases and ends at exactly 1.0.
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
}

TEST_F(OpenAIWhisperServiceTest, FailedRepliesCarryStatusAndBody)
{
    const QString path = audioFile("sound");
    const QByteArray unauthorized = R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})";
    const struct {
        const char* name;
        Reply reply;
        QString message;
    } cases[] = {
        {"401 with a JSON body", Reply::json(401, unauthorized), "OpenAI API error (HTTP 401): Incorrect API key provided. Check the API key in Settings → Engines & Keys."},
        {"500 with a text body", withStatus(500, Reply::bytes("upstream exploded", "text/plain")), "OpenAI API error (HTTP 500): upstream exploded"},
        {"body that is not UTF-8", Reply::json(502, "\xff\xfe\xfd"), "OpenAI API error (HTTP 502): Bad Gateway"},
        {"a proxy's page", withStatus(503, Reply::bytes("<html><head><title>503 Service Temporarily Unavailable</title>"
                                                         "</head><body><h1>503</h1></body></html>", "text/html")),
         "OpenAI API error (HTTP 503): Service Unavailable"},
        {"a gateway's message", Reply::json(403, R"({"message":"Forbidden"})"),
         "OpenAI API error (HTTP 403): Forbidden. Check the API key in Settings → Engines & Keys."},
        {"only the kind of error", Reply::json(500, R"({"error":{"type":"api_error","code":"internal"}})"),
         "OpenAI API error (HTTP 500): Internal Server Error (api_error, internal)"},
        {"not JSON", Reply::bytes("<html>hi</html>", "text/html"), unreadable("The reply is not valid JSON.")},
        {"no text", Reply::json(200, R"({"language":"en"})"), unreadable("The reply has no “text”.")},
        {"a null text", Reply::json(200, R"({"text":null})"), unreadable("The reply's “text” is empty.")},
        {"a segment without times", Reply::json(200, R"({"text":"a","segments":[{"text":"a"}]})"),
         unreadable("The reply has no “segments.0.start”.")},
        {"a segment that is no record", Reply::json(200, R"({"text":"a","segments":[{"start":0,"end":1,"text":"a"},7]})"),
         unreadable("The reply's “segments.1” is not a JSON object.")},
        {"segments of another kind", Reply::json(200, R"({"text":"a","segments":"none"})"),
         unreadable("The reply's “segments” is not a JSON array.")},
    };
    for (const auto& c : cases) {
        // Each case gets its own server with the host setting pointed at it, so scripted replies
        // from earlier cases cannot answer this one.
        FakeApiServer one;
        settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::openAI), one.baseUrl());
        one.script("POST", "/v1/audio/transcriptions", c.reply);
        const TaskOutcome<TranscriptionResult> outcome = transcribe(path);
        const std::optional<WhisperError> error = outcome.errorAs<WhisperError>();
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->message(), c.message) << c.name;
    }
}

// The service names the language in English; a code stays a code, and a value
// that is neither is no language at all rather than a code it is not.
TEST(OpenAIWhisperServiceReplyTest, TheLanguageBecomesItsCode)
{
    const struct {
        const char* reported;
        std::optional<QString> code;
    } cases[] = {
        {"english", QStringLiteral("en")},     {"English", QStringLiteral("en")},
        {"spanish", QStringLiteral("es")},     {"haitian creole", QStringLiteral("ht")},
        {"castilian", QStringLiteral("es")},   {"cantonese", QStringLiteral("yue")},
        {"es", QStringLiteral("es")},          {"haw", QStringLiteral("haw")},
        {"klingon", std::nullopt},             {"", std::nullopt},
        {"xx", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        const QByteArray reply = R"({"text":"Hi","language":")" + QByteArray(c.reported) + R"("})";
        // The reported value is spliced into a minimal reply, so only the language field varies
        // from case to case.
        EXPECT_EQ(OpenAIWhisperService::decodeReply(reply).language, c.code);
    }
}

TEST_F(OpenAIWhisperServiceTest, ATranscriptThatNeverEndsIsDroppedWhileItArrives)
{
    // The server repeats a 256 KiB run of spaces without end.
    Reply endless = Reply::bytes(QByteArray(256 * 1024, ' '));
    endless.delivery = FakeApiServer::Delivery::endless;
    endless.cutAfter = 512u << 20;  // a client that never stops reading fails here instead of hanging
    server.script("POST", "/v1/audio/transcriptions", endless);

    const TaskOutcome<TranscriptionResult> outcome = transcribe(audioFile("sound"));

    ASSERT_TRUE(outcome.errorAs<HttpError>()) << failureText(outcome.error).toStdString();
    // The client gives up with replyTooLarge while the body is still arriving, after the server
    // has sent less than 256 MiB.
    EXPECT_EQ(outcome.errorAs<HttpError>()->kind(), HttpError::Kind::replyTooLarge);
    // Stopped long before the server would have given up.
    EXPECT_LT(server.endlessBytesSent(), 256u << 20);
}

TEST_F(OpenAIWhisperServiceTest, UploadShareBecomesTheProcessingMessageAtTheEnd)
{
    const QString processing = QStringLiteral("Whisper is processing the audio…");
    // Shares below 0.999 stay as uploading; from 0.999 up, the phase becomes processing with no
    // fraction.
    EXPECT_EQ(OpenAITranscriptionEngine::phaseForUpload(0.9989), TranscriptionPhase::uploading(0.9989));
    EXPECT_EQ(OpenAITranscriptionEngine::phaseForUpload(0.999), TranscriptionPhase::processing(std::nullopt, processing));
    EXPECT_EQ(OpenAITranscriptionEngine::phaseForUpload(1.0), TranscriptionPhase::processing(std::nullopt, processing));
}

TEST(TranscriptionEngineErrorTest, DescribesItselfWithTheFixedTexts)
{
    const QString reason = QStringLiteral("OpenAI API key is not set. Open Settings (Ctrl+,) to add one.");
    EXPECT_EQ(TranscriptionEngineError::notReady(reason).message(), reason);
    EXPECT_EQ(TranscriptionEngineError::engineUnavailable("Local Whisper (Tiny)").message(),
              "Transcription engine Local Whisper (Tiny) is not available.");
    // An empty engine name is inserted as it is, which leaves two spaces in the text.
    EXPECT_EQ(TranscriptionEngineError::engineUnavailable("").message(), "Transcription engine  is not available.");
    EXPECT_EQ(WhisperError::missingApiKey().message(), "OpenAI API key is not set. Open Settings to add one.");
}

// An answer sent a byte at a time never falls silent for long: the upload is
// given up at its deadline, naming the server. The deadline grows with the
// upload, so a large file on a slow line is never cut off.
TEST_F(OpenAIWhisperServiceTest, AnAnswerThatTricklesInIsGivenUpAtTheDeadline)
{
    Reply trickling = Reply::json(200, verboseReply);
    trickling.delivery = FakeApiServer::Delivery::trickle;
    server.script("POST", "/v1/audio/transcriptions", trickling);
    // The last argument sets the deadline to 800 ms; the expected message states it as 1 second.
    const OpenAIWhisperService service{QStringLiteral("sk-test"), QStringLiteral("whisper-1"), std::nullopt, http,
                                       settings, std::chrono::milliseconds(800)};

    const TaskOutcome<TranscriptionResult> outcome = outcomeOf(service.transcribe(audioFile("m4a"), {}));

    ASSERT_TRUE(outcome.errorAs<HttpError>());
    EXPECT_EQ(outcome.errorAs<HttpError>()->kind(), HttpError::Kind::tooSlow);
    EXPECT_EQ(outcome.errorAs<HttpError>()->message(),
              QStringLiteral("The OpenAI API at %1 was too slow: its answer was not complete after 1 second, so Mirvel "
                             "stopped waiting. Try again later.")
                  .arg(server.address()));
    // At the maximum file size, the deadline is more than ten minutes longer than for an empty
    // upload.
    EXPECT_GT(OpenAIWhisperService::uploadDeadline(OpenAIWhisperService::maximumFileBytes),
              OpenAIWhisperService::uploadDeadline(0) + std::chrono::minutes(10));
}

// An upload that reaches no server names the service and the address it went to.
TEST_F(OpenAIWhisperServiceTest, AnUnreachableServiceIsNamedWithItsServer)
{
    // Nothing listens on port 1 of the loopback address.
    settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::openAI), QStringLiteral("http://127.0.0.1:1"));

    const TaskOutcome<TranscriptionResult> outcome = transcribe(audioFile("sound"));

    ASSERT_TRUE(outcome.errorAs<HttpError>()) << failureText(outcome.error).toStdString();
    EXPECT_EQ(outcome.errorAs<HttpError>()->kind(), HttpError::Kind::transport);
    // A refused connection is a transport error whose message names the service and the host and
    // port from the settings.
    EXPECT_EQ(outcome.errorAs<HttpError>()->message(),
              "The connection to the OpenAI API at 127.0.0.1:1 failed: Connection refused. Check the internet "
              "connection and try again.");
}
