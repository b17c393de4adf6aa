#include "languagemodels/ModelReplyJSON.h"

#include "platform/Diagnostics.h"
#include "platform/Graphemes.h"

#include <QCoreApplication>

namespace {

const QString logArea = QStringLiteral("mlx-notes");
constexpr qsizetype loggedCharacters = 800;

// The decoder's whole account of a failure, for the log: what is wrong, and
// where the parser stopped in text that is not JSON.
QString fullDescription(const JsonDecodingError& error)
{
    if (error.detail().isEmpty())
        return error.message();
    // Every message is one sentence: the detail goes before its full stop.
    return QStringLiteral("%1 (%2).").arg(error.message().chopped(1), error.detail());
}

}  // namespace

QString noJSONMessage()
{
    //: MLX notes: no JSON in model output
    return QCoreApplication::translate("ModelReplyJSON",
                                       "The on-device model didn't produce valid JSON on this transcript — most often "
                                       "the meeting is long enough to exhaust the output budget. Try a shorter "
                                       "meeting, switch the notes engine to Cloud (Settings → Engines & Keys), or "
                                       "retry.");
}

QString decodingErrorMessage(const JsonDecodingError& error)
{
    const QString path = error.codingPath().join(QLatin1Char('.'));
    switch (error.kind()) {
    case JsonDecodingError::Kind::typeMismatch:
        if (path.isEmpty())
            //: Notes: the model's whole response is of the wrong JSON type; %1 is e.g. "object"
            return QCoreApplication::translate("ModelReplyJSON", "The model's response is not a JSON %1.")
                .arg(error.expectedType().isEmpty() ? QStringLiteral("value of the expected type") : error.expectedType());
        //: MLX notes: type mismatch when decoding model JSON
        return QCoreApplication::translate("ModelReplyJSON",
                                           "The model's response has the wrong type at %1 (expected %2).")
            .arg(path, error.expectedType());
    case JsonDecodingError::Kind::valueNotFound:
        //: MLX notes: a required value was null in model JSON
        return QCoreApplication::translate("ModelReplyJSON",
                                           "The model's response is missing a value at %1 (expected %2).")
            .arg(path, error.expectedType());
    case JsonDecodingError::Kind::keyNotFound:
        //: MLX notes: decoder couldn't find a required key
        return QCoreApplication::translate("ModelReplyJSON",
                                           "The model's response is missing the required field “%1”.")
            .arg(error.key());
    case JsonDecodingError::Kind::dataCorrupted:
        //: MLX notes: raw model output isn't parseable JSON
        return QCoreApplication::translate("ModelReplyJSON", "The model's response wasn't valid JSON: %1")
            .arg(error.detail());
    }
    return error.message();
}

QString modelJSONSlice(const QString& reply)
{
    const qsizetype first = reply.indexOf(QLatin1Char('{'));
    const qsizetype last = reply.lastIndexOf(QLatin1Char('}'));
    if (first < 0 || last < 0 || last < first) {
        Diagnostics::print(logArea, QStringLiteral("no JSON in model output. Raw (first 800 chars):\n")
                                        + firstGraphemes(reply, loggedCharacters));
        throw NotesProviderError::decodeFailure(noJSONMessage());
    }
    return reply.mid(first, last - first + 1);
}

void failModelJSONDecoding(const JsonDecodingError& error, const QString& slice)
{
    Diagnostics::print(logArea, QStringLiteral("JSON decode failed: %1 Sliced JSON (first 800 chars):\n")
                                    .arg(fullDescription(error))
                           + firstGraphemes(slice, loggedCharacters));
    throw NotesProviderError::decodeFailure(decodingErrorMessage(error));
}
