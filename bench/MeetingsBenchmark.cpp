// Meetings of three to six people: generated from the synthesisers' voices
// recorded from people (flite's, and festival's in Italian, Czech, Finnish,
// Catalan, Russian and Hindi) and espeak-ng's named voices, each meeting
// holding two voices of one gender and close pitch; 5 to 60 minutes of 3-8 s
// turns in random order, clean and through AAC at 24 kbit/s, the three-person
// ones also in babble and pink noise 20 dB below the speech. Per meeting: the
// speakers found of the true count and the error rate without collar. The
// meetings marked "held out" use voices the diarizer was never tuned on.
// Then the single-voice check: each voice alone for 10 minutes as it speaks,
// 12 % lower for five minutes and 12 % higher for five, and in noise; it must
// stay one speaker.
//
//   meetings_benchmark [--quick | --meetings-only | --single-only] [TOOL ...]
//
// Each TOOL is a mirvel-diarize (default: this tree's); given several, every
// recording goes through each in turn and each cell shows them all, "|"
// between, so an old and a new build compare on the same load. --quick keeps
// the meetings of 10 minutes or less and skips the single-voice check.

#include "ConversationGenerator.h"
#include "DiarizationErrorRate.h"
#include "DiarizeToolRun.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using conversation::Conditions;
using conversation::Conversation;

// Every tool's turns for one recording.
std::vector<std::vector<diarization::SpeakerTurn>> diarizeWithEach(const std::vector<QString>& tools,
                                                                   const Conversation& c)
{
    QTemporaryDir scratch;
    const QString wav = scratch.filePath("recording.wav");
    conversation::writeWav(wav.toStdString(), c.samples);
    std::vector<std::vector<diarization::SpeakerTurn>> turns;
    for (const QString& tool : tools)
        turns.push_back(runDiarizeTool(tool, wav));
    return turns;
}

struct Meeting {
    const char* name;
    std::vector<std::string> voices;
    std::vector<double> minutes;
    bool heldOut = false;
};

// Each holds a pair of one gender and close pitch: two women (Italian and
// Czech), two men (US and Italian diphone voices), two Czech men, or two of
// espeak-ng's women of one pitch range.
const std::vector<Meeting>& meetings()
{
    static const std::vector<Meeting> list = {
        {"two women and a man", {"festival it-lp", "festival cs-dita", "flite awb"}, {5, 30}},
        {"two women, two men", {"festival it-lp", "festival cs-dita", "festival ked", "festival it-pc"}, {10, 20}},
        {"two men and a woman", {"festival ked", "festival it-pc", "flite slt"}, {5, 60}},
        {"three men", {"flite awb", "flite rms", "festival cs-machac"}, {10}},
        {"five, three women",
         {"flite slt", "festival it-lp", "festival cs-dita", "flite rms", "festival cs-machac"}, {10, 30}},
        {"six, three women",
         {"flite slt", "festival it-lp", "festival cs-dita", "flite kal", "festival cs-ph", "festival it-pc"},
         {20, 60}},
        {"five, named voices",
         {"en-us+linda", "en-us+belinda", "en-us+Andy", "en-us+Lee", "festival ked"}, {10}},
        {"six, other languages",
         {"festival fi-lj", "festival ca-ona", "festival ru-nsh", "festival hi-nsk", "festival fi-mv", "festival cs-krb"},
         {10, 30}, true},
        {"four, other languages", {"festival ca-ona", "festival fi-lj", "festival fi-mv", "festival ru-nsh"}, {5, 20}, true},
        {"three, other languages", {"festival ca-ona", "festival fi-lj", "festival hi-nsk"}, {5}, true},
    };
    return list;
}

std::string cell(const Conversation& c, const std::vector<std::vector<diarization::SpeakerTurn>>& turns)
{
    std::string text;
    for (const auto& t : turns) {
        char one[48];
        std::snprintf(one, sizeof one, "%s%d/%d %5.1f%%", text.empty() ? "" : " | ", speakerCount(t), c.speakers,
                      diarizationErrorRate(c.reference, t, 0) * 100);
        text += one;
    }
    return text;
}

void printMeetings(const std::vector<QString>& tools, bool quick)
{
    using Noise = Conditions::Noise;
    std::printf("\n%-34s %4s %-8s %-14s %s\n", "meeting", "min", "voices", "recording",
                "speakers found / true, DER without collar, per tool");
    unsigned seed = 1;
    for (const Meeting& meeting : meetings())
        for (double minutes : meeting.minutes) {
            ++seed;
            if (quick && minutes > 10)
                continue;
            std::vector<Conditions> recordings = {{}, {.channel = Conditions::Channel::aac24k}};
            if (meeting.voices.size() == 3 && minutes <= 10) {
                recordings.push_back({.noise = Noise::babble, .snrDb = 20});
                recordings.push_back({.noise = Noise::pink, .snrDb = 20});
            }
            for (const Conditions& conditions : recordings) {
                const Conversation c = conversation::generateMeetingOf(meeting.voices, minutes * 60, seed, conditions);
                const std::string name = std::string(meeting.name) + (meeting.heldOut ? " (held out)" : "");
                std::printf("%-34s %4.0f %-8zu %-14s %s\n", name.c_str(), minutes, meeting.voices.size(),
                            conversation::describe(conditions).c_str(), cell(c, diarizeWithEach(tools, c)).c_str());
                std::fflush(stdout);
            }
        }
    std::printf("voices: ");
    for (const Meeting& meeting : meetings()) {
        std::printf("\n  %-24s", meeting.name);
        for (const std::string& voice : meeting.voices)
            std::printf(" %s;", voice.c_str());
    }
    std::printf("\n");
}

// Every voice alone for 10 minutes: as it speaks, lower then higher when it
// can, and in babble and pink noise 20 dB below it.
void printSingleVoices(const std::vector<QString>& tools)
{
    using conversation::PitchCourse;
    using Noise = Conditions::Noise;
    std::printf("\n%-22s %-14s %-14s %-14s %-14s\n", "one voice, 10 min", "as it speaks", "-12 % / +12 %",
                "babble 20 dB", "pink 20 dB");
    std::vector<int> split(tools.size(), 0);
    int runs = 0;
    for (const conversation::VoiceInfo& voice : conversation::meetingVoices()) {
        std::printf("%-22s", voice.name.c_str());
        const struct {
            PitchCourse pitch;
            Conditions conditions;
        } kinds[] = {{PitchCourse::natural, {}},
                     {PitchCourse::lowThenHigh, {}},
                     {PitchCourse::natural, {.noise = Noise::babble, .snrDb = 20}},
                     {PitchCourse::natural, {.noise = Noise::pink, .snrDb = 20}}};
        for (const auto& kind : kinds) {
            if (kind.pitch == PitchCourse::lowThenHigh && !conversation::hasPitchControl(voice.name)) {
                std::printf(" %-14s", "-");
                continue;
            }
            const Conversation c = conversation::generateMonologue(voice.name, 600, 3, kind.pitch, kind.conditions);
            std::string text;
            const auto turns = diarizeWithEach(tools, c);
            for (std::size_t t = 0; t < tools.size(); ++t) {
                const int count = speakerCount(turns[t]);
                split[t] += count != 1;
                if (t > 0)
                    text += '|';
                text += std::to_string(count);
            }
            ++runs;
            std::printf(" %-14s", text.c_str());
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    std::printf("split or lost, per tool:");
    for (std::size_t t = 0; t < tools.size(); ++t)
        std::printf(" %s%d of %d", t ? "| " : "", split[t], runs);
    std::printf("\n");
}

}

int main(int argc, char** argv)
{
    bool meetingsToo = true, single = true, quick = false;
    std::vector<QString> tools;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true, single = false;
        else if (std::strcmp(argv[i], "--meetings-only") == 0)
            single = false;
        else if (std::strcmp(argv[i], "--single-only") == 0)
            meetingsToo = false;
        else
            tools.push_back(QString::fromLocal8Bit(argv[i]));
    }
    tools = announcedTools(std::move(tools));
    if (meetingsToo)
        printMeetings(tools, quick);
    if (single)
        printSingleVoices(tools);
    return 0;
}
