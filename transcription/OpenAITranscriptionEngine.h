#pragma once

#include "transcription/TranscriptionEngine.h"

class HttpClient;
class KeyStore;
class SettingsStore;

// The cloud engine: OpenAI's "whisper-1" through OpenAIWhisperService. Holds no
// state; the key is read from the keyring on every call, so a key saved or
// removed in Settings counts from the next job. Upload progress is reported as
// `uploading`, by what the service has received; once it has the last bytes,
// as "Whisper is processing the audio…" until the reply arrives. Main thread.
class OpenAITranscriptionEngine : public TranscriptionEngine {
public:
    static inline const QString missingKeyReason =
        QStringLiteral("OpenAI API key is not set. Open Settings (Ctrl+,) to add one.");

    // Gives the stored OpenAI key, or nothing; called off the main thread.
    using KeyReader = std::function<std::optional<QString>()>;
    // Reads the key in `keys`, which must outlive the reader.
    static KeyReader storedKey(const KeyStore& keys);

    // `settings` holds the service's address; it must outlive the engine.
    OpenAITranscriptionEngine(HttpClient& http, const SettingsStore& settings, KeyReader readKey)
        : m_http(http), m_settings(settings), m_readKey(std::move(readKey)) {}

    QCoro::Task<bool> isReady() override;
    // One request: once sent it runs to its end, whatever `stop` says.
    QCoro::Task<TranscriptionResult> transcribe(QString audioPath, std::optional<QString> language,
                                                TranscriptionProgress progress, std::stop_token stop) override;

    // The phase an upload fraction is shown as.
    static TranscriptionPhase phaseForUpload(double fraction);

private:
    QCoro::Task<QString> currentKey() const;

    HttpClient& m_http;
    const SettingsStore& m_settings;
    KeyReader m_readKey;
};
