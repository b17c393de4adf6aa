/*
 * Joins the keyring and the OpenAI upload service into a transcription engine. Each call first
 * reads the key on the worker pool. `transcribe` then builds a one-off service for "whisper-1" and
 * forwards its upload fractions to the progress callback as phases.
 */
#include "transcription/OpenAITranscriptionEngine.h"

#include "library/KeyStore.h"
#include "platform/Background.h"
#include "transcription/OpenAIWhisperService.h"

OpenAITranscriptionEngine::KeyReader OpenAITranscriptionEngine::storedKey(const KeyStore& keys)
{
    // The returned reader is run off the main thread by currentKey, so KeyStore::read is called
    // there.
    return [&keys] { return keys.read(KeyStore::openAIAccount); };
}

// The secret service call blocks, so it runs off the main thread.
QCoro::Task<QString> OpenAITranscriptionEngine::currentKey() const
{
    auto reading = runInBackground([readKey = m_readKey] { return readKey().value_or(QString()); });
    co_return co_await reading;
}

TranscriptionPhase OpenAITranscriptionEngine::phaseForUpload(double fraction)
{
    // Fractions of 0.999 and up count as fully sent, so rounding near the end still switches to
    // the processing message.
    if (fraction >= 0.999)
        return TranscriptionPhase::processing(std::nullopt, QStringLiteral("Whisper is processing the audio…"));
    return TranscriptionPhase::uploading(fraction);
}

QCoro::Task<bool> OpenAITranscriptionEngine::isReady()
{
    auto reading = currentKey();
    const QString key = co_await reading;
    // An absent key and an empty key both count as not ready.
    co_return !key.isEmpty();
}

QCoro::Task<TranscriptionResult> OpenAITranscriptionEngine::transcribe(QString audioPath,
                                                                       std::optional<QString> language,
                                                                       TranscriptionProgress progress,
                                                                       std::stop_token /*stop*/)
{
    auto reading = currentKey();
    const QString key = co_await reading;
    // The key is checked again here, because it may have been removed between isReady and the job.
    if (key.isEmpty())
        throw TranscriptionEngineError::notReady(missingKeyReason);

    const OpenAIWhisperService service{key, QStringLiteral("whisper-1"), language, m_http, m_settings};
    std::function<void(double)> onUpload = [progress](double fraction) {
        if (progress)
            progress(phaseForUpload(fraction));
    };
    auto uploading = service.transcribe(audioPath, std::move(onUpload));
    co_return co_await uploading;
}
