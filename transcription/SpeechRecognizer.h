#pragma once

#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

// What the on-device Whisper engine offers the transcription job: load a model
// folder once, then transcribe 16 kHz mono samples as often as asked. Plain
// C++ so an engine without Qt can implement it directly; `LocalWhisperEngine`
// decodes "audio.m4a" to samples, calls it on a worker thread and maps the
// results. Implementations throw std::exception subclasses whose what() is the
// user-facing text, and throw when `stop` is requested mid-run.
class SpeechRecognizer {
public:
    struct DecodingOptions {
        // Empty: detect the language.
        std::string language;
        bool translate = false;
        float temperature = 0.0f;
        float temperatureIncrementOnFallback = 0.2f;
        int temperatureFallbackCount = 5;
        int sampleLength = 224;
        int topK = 5;
        bool usePrefillPrompt = true;
        bool usePrefillCache = true;
        bool skipSpecialTokens = false;
        bool withoutTimestamps = false;
        bool wordTimestamps = false;
        float windowClipTime = 1.0f;
        bool suppressBlank = false;
        float compressionRatioThreshold = 2.4f;
        float logProbThreshold = -1.0f;
        float firstTokenLogProbThreshold = -1.5f;
        float noSpeechThreshold = 0.6f;
    };

    struct Segment {
        float start = 0;  // seconds from the start of the samples
        float end = 0;
        std::string text;  // UTF-8; may hold special-token markers such as "<|0.00|>"
    };

    struct Result {
        std::string text;
        std::string language;  // e.g. "en"
        std::vector<Segment> segments;
    };

    static constexpr int sampleRate = 16000;

    virtual ~SpeechRecognizer() = default;

    // Reads the model (config.json, model.safetensors, tokenizer and preprocessor
    // files) from `modelFolder`. Blocking; any thread; once per recognizer.
    virtual void load(const std::string& modelFolder) = 0;

    // Results in time order, possibly none. `onWindow` gets the 0-based index of
    // each 30-second decoding window as it starts, on the calling thread.
    virtual std::vector<Result> transcribe(std::span<const float> samples, const DecodingOptions& options,
                                           const std::function<void(int windowIndex)>& onWindow,
                                           std::stop_token stop) = 0;
};
