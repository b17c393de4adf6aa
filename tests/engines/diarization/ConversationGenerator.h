#pragma once

#include <string>
#include <vector>

// Seeded conversations between synthetic voices (espeak-ng, flite, festival), at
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

// What a room, a microphone and a call do to a conversation. Each is applied
// to the clean mix in the order a real recording meets them: the speakers'
// levels and overlaps as they talk, the room's echo, the room's noise, then
// the channel.
struct Conditions {
    enum class Noise { none, pink, brown, babble };
    enum class Room { dry, smallOffice, meetingRoom, largeRoom };
    enum class Channel { direct, aac24k, telephone, clipped };

    Noise noise = Noise::none;
    double snrDb = 30;           // speech against the noise, over the voiced time
    bool noiseDrifts = false;    // the noise level wanders by ±5 dB over tens of seconds
    Room room = Room::dry;
    bool farSpeaker = false;     // the last speaker 10–15 dB quieter than the others
    Channel channel = Channel::direct;
    int overlaps = 0;            // turns that start 0.2–0.6 s before the last one ends
    bool backChannelsInTurns = false;  // the listener says a short word during some turns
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
    oneSynthesiser,   // two voices of one synthesiser, at their own pitch and rate
    twoTracks,        // 30 s of short turns, the call's voice and the user's on tracks of their own
    callInLongRecording,  // the same call with 20 s of silence before it and a minute after it
};

struct CaseInfo {
    Case id;
    const char* name;
};
const std::vector<CaseInfo>& allCases();

Conversation generate(Case id, unsigned seed, const Conditions& conditions = {});

// A short name for the conditions, for tables and failure messages.
std::string describe(const Conditions& conditions);

// A long meeting of `speakers` voices taking turns at random, for the benchmark.
Conversation generateMeeting(double seconds, int speakers, unsigned seed);

// A voice for telling speakers apart: the name that picks it, whether it is a
// woman's, and whether it was recorded from a person (flite's and festival's)
// rather than made by rule (espeak-ng's).
struct VoiceInfo {
    std::string name;
    bool woman = false;
    bool recorded = false;
};

// Voices of distinct speakers: recorded ones, and espeak-ng's in several
// accents, men and women, some of them close in timbre.
const std::vector<VoiceInfo>& pairVoices();
// espeak-ng's eight male variants of one accent, which differ mostly in pitch range.
const std::vector<VoiceInfo>& espeakMaleVariants();

// Twelve sentences by two of those voices, turn about, under the conditions;
// when asked, the first on the call's track and the second on the
// microphone's, as a call is recorded.
Conversation generateDialogue(const std::string& first, const std::string& second, unsigned seed,
                              const Conditions& conditions = {}, bool onTwoTracks = false);

// How a voice's pitch goes over a monologue: each sentence a little higher
// or lower, up to about 12 % either way; 12 % lower for the first half and
// 12 % higher for the second; or as the synthesiser speaks.
enum class PitchCourse { perSentence, lowThenHigh, natural };

// One of those voices alone for `seconds`, under the conditions.
Conversation generateMonologue(const std::string& voice, double seconds, unsigned seed,
                               PitchCourse pitch = PitchCourse::perSentence, const Conditions& conditions = {});

// Every voice of the system's synthesisers for meetings: the voices above
// and festival's other speakers recorded from people, who talk Italian,
// Czech, Finnish, Catalan, Russian and Hindi, and espeak-ng's voices named
// after people.
const std::vector<VoiceInfo>& meetingVoices();
// Whether the voice can be made to speak higher or lower.
bool hasPitchControl(const std::string& voice);

// A meeting of those voices for at least `seconds`: turns of 3-8 s in random
// order (each voice talks its own share), short gaps between, under the conditions.
Conversation generateMeetingOf(const std::vector<std::string>& voices, double seconds, unsigned seed,
                               const Conditions& conditions = {});

// Writes 16-bit PCM WAV; throws std::runtime_error when it cannot.
void writeWav(const std::string& path, const std::vector<float>& samples);

}
