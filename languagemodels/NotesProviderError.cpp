#include "languagemodels/NotesProviderError.h"

#include "platform/ServiceErrorDetail.h"

NotesProviderError NotesProviderError::httpError(ServiceHosts::Service service, int status, const QByteArray& body)
{
    return {Kind::httpError, serviceErrorMessage(service, status, body), status};
}

NotesProviderError NotesProviderError::decodeFailure(const QString& detail)
{
    //: Notes error when the model's JSON response can't be decoded
    return {Kind::decodeFailure, tr("Could not parse notes JSON from the model: %1").arg(detail)};
}

NotesProviderError NotesProviderError::unreadableAnswer(ServiceHosts::Service service, const QString& reason)
{
    //: Notes error when a cloud model's structured answer doesn't fit; %1 is e.g. "Anthropic API", %2 says what is wrong
    const QString sentence = reason.endsWith(u'.') ? reason : reason + u'.';
    return {Kind::decodeFailure, tr("Could not read the %1's answer. %2 Try again.").arg(apiName(service), sentence)};
}

NotesProviderError NotesProviderError::unexpectedResponse(ServiceHosts::Service service, const QString& detail)
{
    //: Notes error when a cloud service's reply is not what its API sends; %1 is e.g. "Anthropic API", %2 what is missing
    return {Kind::unexpectedResponse,
            tr("The %1 sent an unexpected reply: %2. Try again; if it keeps happening, choose another engine in "
               "Settings → Engines & Keys.")
                .arg(apiName(service), detail)};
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
