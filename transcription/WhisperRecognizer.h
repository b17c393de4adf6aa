#pragma once

#include "transcription/SpeechRecognizer.h"

#include <memory>

namespace whisper {
class Model;
}

// The speech recognizer on our own Whisper engine (engines/whisper). The model
// stays loaded for the recognizer's life. Any one thread at a time; load()
// throws whisper::Error for a missing or malformed model folder, transcribe()
// throws whisper::Cancelled when `stop` fires.
class WhisperRecognizer : public SpeechRecognizer {
public:
    // `threads` <= 0: one per hardware thread.
    explicit WhisperRecognizer(int threads = 0);
    ~WhisperRecognizer() override;

    void load(const std::string& modelFolder) override;
    std::vector<Result> transcribe(std::span<const float> samples, const DecodingOptions& options,
                                   const std::function<void(int windowIndex)>& onWindow,
                                   std::stop_token stop) override;

private:
    int m_threads;
    std::unique_ptr<whisper::Model> m_model;
};
