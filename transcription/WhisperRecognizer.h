#pragma once

#include "transcription/SpeechRecognizer.h"

#include <cstdint>
#include <memory>

namespace whisper {
class Model;
}

// The speech recognizer on our own Whisper engine (engines/whisper). The model
// stays loaded for the recognizer's life. One decoder keeps only a few cores
// busy, so a long recording is cut at quiet moments into parts of at least five
// minutes, transcribed side by side, two or more threads each, by copies of the
// model loaded for that call only (at most 4 GB of copies); the language is
// decided once, on the first 30 s, for every part. Any one thread at a time;
// load() throws whisper::Error for a missing or malformed model folder,
// transcribe() throws whisper::Cancelled when `stop` fires.
class WhisperRecognizer : public SpeechRecognizer {
public:
    // `threads` <= 0: one per hardware thread.
    explicit WhisperRecognizer(int threads = 0);
    ~WhisperRecognizer() override;

    void load(const std::string& modelFolder) override;
    // One result per part, in time order, with times from the start of `samples`.
    std::vector<Result> transcribe(std::span<const float> samples, const DecodingOptions& options,
                                   const std::function<void(int windowIndex)>& onWindow,
                                   std::stop_token stop) override;

    // How many parts `sampleCount` samples are cut into with `threads` threads
    // (<= 0: one per hardware thread) and weights of `weightBytes`.
    static int partCount(std::size_t sampleCount, int threads, std::uintmax_t weightBytes);

private:
    int m_threads;
    std::string m_folder;
    std::uintmax_t m_weightBytes = 0;
    std::unique_ptr<whisper::Model> m_model;
};
