// Which voices the diarizer tells apart: every pair of the distinct voices
// (flite's and festival's recorded speakers, espeak-ng's voices of several
// accents) and of espeak-ng's male variants in 12-turn dialogues, seeds 1-2,
// and every pair of one gender among all voices recorded from people (festival's
// in Italian, Czech, Finnish, Catalan, Russian and Hindi too);
// a few pairs recorded on two tracks, through AAC and in noise; then each
// voice alone for 10 minutes, every sentence a little higher or lower, which
// must stay one speaker.
//
//   voice_pairs_benchmark [--pairs-only | --single-only] [TOOL ...]
//
// Each TOOL is a mirvel-diarize (default: this tree's); given several, every
// conversation goes through each in turn and each cell shows them all, "|"
// between, so an old and a new build compare on the same load. A cell says
// "ok" for two speakers with every turn on its own speaker, "1sp" or "3sp"
// for a wrong count, "4w" for two speakers with 4 turns wrong.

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

using conversation::Conversation;
using conversation::VoiceInfo;

std::vector<diarization::SpeakerTurn> diarize(const QString& tool, const Conversation& c)
{
    QTemporaryDir scratch;
    const QString wav = scratch.filePath("conversation.wav");
    conversation::writeWav(wav.toStdString(), c.samples);
    return runDiarizeTool(tool, wav);
}

// One tool's verdict on some conversations: the worst of them.
std::string verdict(const std::vector<Conversation>& conversations, const QString& tool)
{
    std::string worst = "ok";
    for (const Conversation& c : conversations) {
        const auto turns = diarize(tool, c);
        const int count = speakerCount(turns);
        const int wrong = int(c.reference.size()) - turnsRight(c.reference, turns);
        if (count != c.speakers)
            return std::to_string(count) + "sp";
        if (wrong > 0)
            worst = std::to_string(wrong) + "w";
    }
    return worst;
}

std::string cell(const std::vector<Conversation>& conversations, const std::vector<QString>& tools)
{
    std::string text;
    for (const QString& tool : tools) {
        if (!text.empty())
            text += '|';
        text += verdict(conversations, tool);
    }
    return text;
}

// How many pairs of a kind every tool got right, per tool.
struct Tally {
    const char* name;
    std::vector<int> right;
    int pairs = 0;

    void add(const std::string& text, std::size_t tools)
    {
        right.resize(tools, 0);
        ++pairs;
        std::size_t tool = 0;
        for (std::size_t at = 0; tool < tools; at = text.find('|', at) + 1, ++tool)
            right[tool] += text.compare(at, 2, "ok") == 0;
    }

    void print() const
    {
        std::printf("  %-34s", name);
        for (std::size_t t = 0; t < right.size(); ++t)
            std::printf(" %s%d/%d", t ? "| " : "", right[t], pairs);
        std::printf("\n");
    }
};

// `oneGender`: leaves out the pairs of a man and a woman.
void printMatrix(const char* title, const std::vector<VoiceInfo>& voices, const std::vector<QString>& tools,
                 bool oneGender = false)
{
    const int width = int(4 * tools.size() + 2);
    std::printf("\n%s\n%-20s", title, "");
    for (std::size_t j = 1; j < voices.size(); ++j)
        std::printf(" %*zu", width, j);
    std::printf("\n");
    Tally manAndWoman{"a man and a woman", {}, 0}, recorded{"two recorded speakers", {}, 0},
        others{"two made voices of one gender", {}, 0};
    for (std::size_t i = 0; i + 1 < voices.size(); ++i) {
        std::printf("%2zu %-17s", i, voices[i].name.c_str());
        for (std::size_t j = 1; j < voices.size(); ++j) {
            if (j <= i || (oneGender && voices[i].woman != voices[j].woman)) {
                std::printf(" %*s", width, j <= i ? "" : ".");
                continue;
            }
            std::vector<Conversation> dialogues;
            for (unsigned seed : {1u, 2u})
                dialogues.push_back(conversation::generateDialogue(voices[i].name, voices[j].name, seed));
            const std::string text = cell(dialogues, tools);
            std::printf(" %*s", width, text.c_str());
            std::fflush(stdout);
            Tally& tally = voices[i].woman != voices[j].woman           ? manAndWoman
                           : voices[i].recorded && voices[j].recorded ? recorded
                                                                      : others;
            tally.add(text, tools.size());
        }
        std::printf("\n");
    }
    std::printf("%2zu %s\npairs right, per tool:\n", voices.size() - 1, voices.back().name.c_str());
    for (const Tally* tally : {&manAndWoman, &recorded, &others})
        if (tally->pairs > 0)
            tally->print();
}

// The pairs as a recording meets them: a call on two tracks, its AAC, a noisy room.
void printRecordedPairs(const std::vector<QString>& tools)
{
    using conversation::Conditions;
    const struct {
        const char* first;
        const char* second;
        Conditions conditions;
        bool onTwoTracks;
    } rows[] = {
        {"en-us+m3", "en-gb-x-rp+f4", {}, true},
        {"en-us+m3", "en-gb-x-rp+f3", {.channel = Conditions::Channel::aac24k}, false},
        {"en-us+m3", "en-gb-x-rp+f3", {.noise = Conditions::Noise::pink, .snrDb = 20, .room = Conditions::Room::meetingRoom}, false},
        {"flite awb", "flite slt", {}, true},
        {"flite kal", "festival ked", {.noise = Conditions::Noise::babble, .snrDb = 20}, false},
        {"en-us+m3", "en-gb", {}, true},
    };
    std::printf("\n%-18s %-18s %-28s %s\n", "call", "microphone", "recording", "verdict (seeds 1-2)");
    for (const auto& row : rows) {
        std::vector<Conversation> dialogues;
        for (unsigned seed : {1u, 2u})
            dialogues.push_back(conversation::generateDialogue(row.first, row.second, seed, row.conditions, row.onTwoTracks));
        const std::string recording =
            (row.onTwoTracks ? std::string("two tracks, 48/44.1 kHz AAC") : conversation::describe(row.conditions));
        std::printf("%-18s %-18s %-28s %s\n", row.first, row.second, recording.c_str(), cell(dialogues, tools).c_str());
        std::fflush(stdout);
    }
}

// One voice for 10 minutes, at a pitch of its own per sentence: never split.
void printSingleVoices(const std::vector<QString>& tools)
{
    std::printf("\n%-20s %s\n", "one voice, 10 min", "speakers found, per tool");
    std::vector<int> split(tools.size(), 0);
    int voices = 0;
    for (const auto* list : {&conversation::pairVoices(), &conversation::espeakMaleVariants()})
        for (const VoiceInfo& voice : *list) {
            const Conversation c = conversation::generateMonologue(voice.name, 600, 3);
            std::printf("%-20s", voice.name.c_str());
            for (std::size_t t = 0; t < tools.size(); ++t) {
                const int count = speakerCount(diarize(tools[t], c));
                split[t] += count != 1;
                std::printf(" %s%d", t ? "| " : "", count);
            }
            std::printf("\n");
            std::fflush(stdout);
            ++voices;
        }
    std::printf("split voices, per tool:");
    for (std::size_t t = 0; t < tools.size(); ++t)
        std::printf(" %s%d of %d", t ? "| " : "", split[t], voices);
    std::printf("\n");
}

}

int main(int argc, char** argv)
{
    bool pairs = true, single = true;
    std::vector<QString> tools;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pairs-only") == 0)
            single = false;
        else if (std::strcmp(argv[i], "--single-only") == 0)
            pairs = false;
        else
            tools.push_back(QString::fromLocal8Bit(argv[i]));
    }
    tools = announcedTools(std::move(tools));
    if (pairs) {
        printMatrix("Distinct voices, 12-turn dialogues:", conversation::pairVoices(), tools);
        printMatrix("espeak-ng's male variants of en-us:", conversation::espeakMaleVariants(), tools);
        std::vector<VoiceInfo> recorded;
        for (const VoiceInfo& voice : conversation::meetingVoices())
            if (voice.recorded)
                recorded.push_back(voice);
        printMatrix("Voices recorded from people, pairs of one gender:", recorded, tools, true);
        printRecordedPairs(tools);
    }
    if (single)
        printSingleVoices(tools);
    return 0;
}
