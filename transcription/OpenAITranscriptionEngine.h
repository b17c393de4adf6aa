#pragma once

#include "transcription/TranscriptionEngine.h"

class HttpClient;

// The cloud engine: OpenAI's "whisper-1" through OpenAIWhisperService. Holds no
// state; the key is read from the keyring on every call, so a key saved or
// removed in Settings counts from the next job. Upload progress is reported as
// `uploading`; once the last bytes are out, as "Whisper is processing the audio…"
// until the reply arrives. Main thread.
class OpenAITranscriptionEngine : public TranscriptionEngine {
public:
    static inline const QString missingKeyReason =
        QStringLiteral("OpenAI API key is not set. Open Settings (Ctrl+,) to add one.");

    explicit OpenAITranscriptionEngine(HttpClient& http) : m_http(http) {}

    QCoro::Task<bool> isReady() override;
    QCoro::Task<TranscriptionResult> transcribe(QString audioPath, std::optional<QString> language,
                                                TranscriptionProgress progress) override;

    // The phase an upload fraction is shown as.
    static TranscriptionPhase phaseForUpload(double fraction);

private:
    HttpClient& m_http;
};
