#pragma once

#include <exception>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

// Who spoke when in one recording: 16 kHz mono samples in, speaker turns out.
namespace diarization {

inline constexpr int sampleRate = 16000;

// One stretch of speech by one speaker; times in seconds from the first sample.
// Speakers are numbered 1, 2, ... in the order they first speak.
struct SpeakerTurn {
    int speaker = 0;
    double start = 0;
    double end = 0;
    bool operator==(const SpeakerTurn&) const = default;
};

struct DiarizerOptions {
    // Worker threads for the heavy stages; the result does not depend on it.
    int threads = 1;
    // The speaker count is found automatically, never above this.
    int maxSpeakers = 10;
};

// Thrown by Diarizer::diarize when its stop was requested.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "Diarization was cancelled."; }
};

// Thread: one call at a time per instance; separate instances may run at once.
// Failure: none for any input; silence, noise or an empty buffer give no turns.
// The same samples always give the same turns, whatever the thread count.
class Diarizer {
public:
    virtual ~Diarizer() = default;
    // Turns sorted by start, never overlapping. Throws Cancelled between its
    // stages once `stop` is requested.
    virtual std::vector<SpeakerTurn> diarize(std::span<const float> samples, std::stop_token stop = {}) = 0;
};

// The classic diarizer: needs no model file, so it cannot fail to load.
std::unique_ptr<Diarizer> makeClassicDiarizer(const DiarizerOptions& options = {});

}
