#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

// A Whisper speech recogniser on the hub's safetensors model folders
// (config.json, model.safetensors, vocab.json, added_tokens.json).
//
// Threads: a Model is loaded once and then used by one transcription at a time;
// transcribe() blocks the calling thread and uses `threads` workers of its own.
// The progress callback runs on the calling thread, between windows.
// Failures: load() throws whisper::Error with a readable reason for a missing or
// malformed file and never reads past a file's end; transcribe() throws
// whisper::Cancelled when the stop token fires (checked between tokens).
namespace whisper {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("Transcription cancelled") {}
};

enum class Task { transcribe, translate };

// Defaults are the reference transcriber's; a caller with other rules overrides them.
struct DecodingOptions {
    std::optional<std::string> language;  // two-letter code; detected on the first window when absent
    Task task = Task::transcribe;
    float temperature = 0.0f;
    float temperatureIncrement = 0.2f;
    int temperatureFallbackCount = 5;  // extra attempts after the first: 0.0, 0.2 … 1.0
    int sampleLength = 224;
    int topK = 0;  // sampling above temperature 0 draws from the k likeliest tokens; 0 = all
    bool suppressBlank = true;
    bool suppressTokens = true;  // the symbols that are never speech, plus the task and control tokens
    bool withoutTimestamps = false;
    std::optional<float> maxInitialTimestamp = 1.0f;  // seconds
    std::optional<float> compressionRatioThreshold = 2.4f;
    std::optional<float> logProbThreshold = -1.0f;
    std::optional<float> firstTokenLogProbThreshold;
    std::optional<float> noSpeechThreshold = 0.6f;
    bool conditionOnPreviousText = true;
    std::uint64_t seed = 0;
};

struct Segment {
    double start = 0;  // seconds from the start of the audio
    double end = 0;
    std::string text;
    std::vector<int> tokens;
};

// What one 30-s window decoded to, for inspection and tests.
struct WindowResult {
    double start = 0;  // seconds
    std::vector<int> tokens;  // sampled tokens, end of text removed
    float temperature = 0;
    double avgLogProb = 0;
    double compressionRatio = 0;
    double noSpeechProb = 0;
    bool skipped = false;  // judged silent: contributes no segments
};

struct Transcript {
    std::string text;
    std::string language;
    std::vector<Segment> segments;
    std::vector<WindowResult> windows;
};

struct Progress {
    int windowIndex = 0;  // 0-based, reported as each window starts
    double seconds = 0;  // where the window starts
    double duration = 0;  // of the whole audio
};

using ProgressCallback = std::function<void(const Progress&)>;

class Model {
public:
    // Reads the folder; threads <= 0 means one per hardware thread.
    static std::unique_ptr<Model> load(const std::filesystem::path& folder, int threads = 0);
    virtual ~Model() = default;

    static constexpr int sampleRate = 16000;

    // `samples`: 16 kHz mono in [-1, 1].
    virtual Transcript transcribe(std::span<const float> samples, const DecodingOptions& options = {},
                                                                const ProgressCallback& progress = {}, std::stop_token stop = {}) = 0;

    // Language codes with their probabilities for the first 30 s, likeliest first.
    virtual std::vector<std::pair<std::string, float>> detectLanguage(std::span<const float> samples) = 0;

    virtual bool isMultilingual() const = 0;
    // The kernel set this model runs on: avx512, avx2 or portable.
    virtual const char* kernelName() const = 0;
    virtual void setThreads(int threads) = 0;
};

}
