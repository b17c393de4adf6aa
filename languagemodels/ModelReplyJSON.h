#pragma once

#include "languagemodels/NotesProviderError.h"
#include "platform/JsonDecoding.h"

// Reading the JSON object out of a local model's free-text reply (reasoning
// already removed): the text from the first "{" through the last "}", decoded
// by `decode`. Prose and code fences around the object are ignored; nothing
// checks that the braces balance. Every failure prints one "[Mirvel.mlx-notes]"
// line with the start of what was read and throws
// NotesProviderError::decodeFailure with a text for the user. Any thread.
template <typename Decode>
auto decodeModelJSON(const QString& reply, Decode decode);

// The first "{" through the last "}" of `reply`; without such a span, logs the
// reply's start and throws decodeFailure with `noJSONMessage()`.
QString modelJSONSlice(const QString& reply);
// Logs the slice's start and turns `error` into decodeFailure.
[[noreturn]] void failModelJSONDecoding(const JsonDecodingError& error, const QString& slice);

// "The on-device model didn't produce valid JSON on this transcript — …"
QString noJSONMessage();
// What the user reads for a reply that holds JSON of the wrong shape: the kind
// of failure with the path to the failing value ("critiques.0.issue").
QString decodingErrorMessage(const JsonDecodingError& error);

template <typename Decode>
auto decodeModelJSON(const QString& reply, Decode decode)
{
    const QString slice = modelJSONSlice(reply);
    try {
        return decode(slice.toUtf8());
    } catch (const JsonDecodingError& error) {
        failModelJSONDecoding(error, slice);
    }
}
