#include "languagemodels/NotesProviderError.h"

NotesProviderError NotesProviderError::httpError(int status, const QString& body)
{
    //: Notes error when the cloud API returns a non-2xx status
    return {Kind::httpError, tr("Notes API error (HTTP %1): %2").arg(QString::number(status), body), status};
}

NotesProviderError NotesProviderError::decodeFailure(const QString& detail)
{
    //: Notes error when the model's JSON response can't be decoded
    return {Kind::decodeFailure, tr("Could not parse notes JSON from the model: %1").arg(detail)};
}

NotesProviderError NotesProviderError::unexpectedResponse(const QString& detail)
{
    //: Notes error when the model's response has unexpected structure
    return {Kind::unexpectedResponse, tr("Unexpected response shape from the model: %1").arg(detail)};
}

NotesProviderError NotesProviderError::onDeviceUnavailable(const QString& reason)
{
    return {Kind::onDeviceUnavailable, reason};
}

NotesProviderError NotesProviderError::noKeyConfigured()
{
    //: Notes error when the cloud engine is chosen and no key is stored
    return {Kind::noKeyConfigured,
            tr("No notes API key configured. Open Settings (Ctrl+,) and paste either an Anthropic or OpenAI API key "
               "— or switch the notes engine to a Qwen3 model.")};
}
