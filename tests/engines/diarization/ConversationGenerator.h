#pragma once

#include <string>
#include <vector>

// Seeded conversations between synthetic voices (espeak-ng and flite), at
// 16 kHz mono with faint noise, and with exact ground truth: each turn runs from
// the first to the last voiced sample of its utterance. Synthesised utterances
// are kept in a folder of the build tree, so later runs only lay them out.
namespace conversation {

struct ReferenceTurn {
    int speaker = 0;
    double start = 0;
    double end = 0;
};

struct Conversation {
    std::vector<float> samples;
    std::vector<ReferenceTurn> reference;
    int speakers = 0;
};

enum class Case {
    twoAlternating,
    threeSpeakers,
    fourSpeakers,
    oneDominant,      // one speaker holds about 80 % of the talk
    talksOnce,        // a third speaker talks once, for 3 s
    backChannels,     // the listener answers 0.3–0.6 s words between long turns
    oneSpeaker,
    silenceOnly,      // faint noise, nobody talks
};

struct CaseInfo {
    Case id;
    const char* name;
};
const std::vector<CaseInfo>& allCases();

Conversation generate(Case id, unsigned seed);

// A long meeting of `speakers` voices taking turns at random, for the benchmark.
Conversation generateMeeting(double seconds, int speakers, unsigned seed);

// Writes 16-bit PCM WAV; throws std::runtime_error when it cannot.
void writeWav(const std::string& path, const std::vector<float>& samples);

}
