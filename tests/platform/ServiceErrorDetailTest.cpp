/*
 * Checks how a refused or unanswered request to a service is put into words for the user.
 * serviceErrorDetail takes an HTTP status and the reply body and gives the service's own message,
 * or the common name of the status when the body holds markup, no message, an array or text that
 * is not UTF-8. serviceErrorMessage puts the service and the status before that detail.
 * serviceTransportError rewords a failure where no reply came, using the host and limits of the
 * request, and keeps the error's kind. The table-driven cases run under SCOPED_TRACE, so a failure
 * names its case.
 */
#include "platform/ServiceErrorDetail.h"

#include <gtest/gtest.h>

namespace {
// A proxy's error page with CRLF line ends and the proxy's own footer: only the status name may
// come out of it, never its tags or footer.
const QByteArray nginxBadGateway = "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
                                   "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n"
                                   "</body>\r\n</html>\r\n";
// The hint follows the message and a period whenever the status is 401 or 403; the comparison is
// exact, so the arrow and the ampersand must match what the code builds.
const QString keyHint = QStringLiteral("Check the API key in Settings → Engines & Keys.");
}

// Whatever a refusal's body holds, the user reads the service's own words or
// the status in words: one or two lines, never markup or raw JSON.
TEST(ServiceErrorDetailTest, SaysWhatTheBodySaysOrTheStatusInWords)
{
    // When a JSON error has only a type and a code, they go in parentheses after the status name,
    // and a numeric code is written as its digits; a message that is itself markup falls back to
    // the status name.
    const struct {
        const char* name;
        int status;
        QByteArray body;
        QString detail;
    } cases[] = {
        {"a proxy's HTML page", 502, nginxBadGateway, "Bad Gateway"},
        {"an HTML page of the service", 503, "<!DOCTYPE html><html><body><h1>Down for maintenance</h1></body></html>",
         "Service Unavailable"},
        {"error.message", 429, R"({"error":{"message":"Rate limit reached.","type":"requests"}})", "Rate limit reached."},
        {"a top-level message", 403, R"({"message":"Forbidden"})", "Forbidden. " + keyHint},
        {"error as a string", 500, R"({"error":"upstream timed out"})", "upstream timed out"},
        {"only the kind of error", 500, R"({"error":{"type":"api_error","code":"internal"}})",
         "Internal Server Error (api_error, internal)"},
        {"a numeric code", 500, R"({"error":{"code":500}})", "Internal Server Error (500)"},
        {"JSON without a message", 503, R"({"error":{}})", "Service Unavailable"},
        {"a message that is markup", 502, R"({"message":"<html><body>bad</body></html>"})", "Bad Gateway"},
        {"plain text", 500, "upstream exploded", "upstream exploded"},
        {"plain text over lines", 500, "upstream\r\n  exploded\n", "upstream exploded"},
        {"a JSON array", 500, R"([{"error":"x"}])", "Internal Server Error"},
        {"not UTF-8", 502, "\xff\xfe\xfd", "Bad Gateway"},
        {"empty", 504, "", "Gateway Timeout"},
        {"Anthropic's overload", 529, "", "Overloaded"},
        {"a status without a common name", 599, "", "Server error"},
        {"a refused key with a message", 401, R"({"error":{"message":"invalid x-api-key"}})",
         "invalid x-api-key. " + keyHint},
        {"a refused key with a page", 401, "<html>401</html>", "Unauthorized. " + keyHint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Plain text has its line breaks and runs of spaces folded into one space, so
        // "upstream\r\n  exploded\n" reads "upstream exploded"; a status with no common name, such
        // as 599, reads "Server error".
        EXPECT_EQ(serviceErrorDetail(c.status, c.body), c.detail);
    }
}

TEST(ServiceErrorDetailTest, ALongMessageIsCutToAboutTwoLines)
{
    // A 77-character sentence repeated 8 times gives 616 characters, far past the cut.
    const QString words = QStringLiteral("You exceeded your current quota, please check your plan and billing details. ").repeated(8);
    const QString detail = serviceErrorDetail(429, R"({"error":{"message":")" + words.toUtf8() + R"("}})");
    // The cut lands between 200 and 240 characters and ends in a single ellipsis character;
    // dropping that character must leave a prefix of the original words, so the text is only
    // shortened, never reworded.
    EXPECT_LE(detail.size(), 240);
    EXPECT_GT(detail.size(), 200);
    EXPECT_TRUE(detail.endsWith(u'…'));
    EXPECT_TRUE(words.startsWith(detail.chopped(1)));
}

TEST(ServiceErrorDetailTest, EachServiceNamesItself)
{
    EXPECT_EQ(serviceErrorMessage(ServiceHosts::Service::anthropic, 502, nginxBadGateway),
              QStringLiteral("Anthropic API error (HTTP 502): Bad Gateway"));
    // A "%1" in the service's own message must come out unchanged and must not be filled in by a
    // later argument substitution.
    EXPECT_EQ(serviceErrorMessage(ServiceHosts::Service::openAI, 500, R"({"error":{"message":"100%1 done"}})"),
              QStringLiteral("OpenAI API error (HTTP 500): 100%1 done"));
}

// A request without a reply reads as the service at its server; the port shows
// only when the address gives one. What is not about the service keeps its words.
TEST(ServiceErrorDetailTest, NoReplyNamesTheServiceAndItsServer)
{
    // The messages below draw on this request: the host from the url, and the 120-second timeout,
    // which reads as "2 minutes"; the too-slow and too-large errors carry their own 5 minutes and
    // 4'000'000 bytes.
    HttpRequest request;
    request.url = QUrl(QStringLiteral("https://api.anthropic.com/v1/messages"));
    request.timeout = std::chrono::seconds(120);
    request.deadline = std::chrono::minutes(5);
    request.largestReply = 4'000'000;
    const struct {
        const char* name;
        HttpError error;
        QString message;
    } cases[] = {
        {"timed out", HttpError::timedOut(),
         "The Anthropic API at api.anthropic.com did not answer for 2 minutes, so Mirvel stopped waiting. Check the "
         "internet connection, or try again later."},
        {"no connection", HttpError::transport(QStringLiteral("Host api.anthropic.com not found")),
         "The connection to the Anthropic API at api.anthropic.com failed: Host api.anthropic.com not found. Check "
         "the internet connection and try again."},
        {"too slow", HttpError::tooSlow(request.url, std::chrono::minutes(5)),
         "The Anthropic API at api.anthropic.com was too slow: its answer was not complete after 5 minutes, so "
         "Mirvel stopped waiting. Try again later."},
        {"too large", HttpError::replyTooLarge(4'000'000),
         "The Anthropic API at api.anthropic.com sent a reply larger than 4.0 MB, more than it can be, so it was "
         "not read to the end."},
        {"cancelled", HttpError::cancelled(), HttpError::cancelled().message()},
        {"a key with a line break", HttpError::controlCharacterInHeader(), HttpError::controlCharacterInHeader().message()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must keep the kind of the error it started from; cancelling and a header with
        // a line break are not about the service, so their message stays as it was.
        const HttpError worded = serviceTransportError(ServiceHosts::Service::anthropic, request, c.error);
        EXPECT_EQ(worded.message(), c.message);
        EXPECT_EQ(worded.kind(), c.error.kind());
    }
}
