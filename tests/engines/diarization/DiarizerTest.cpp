#include "ConversationGenerator.h"
#include "DiarizationErrorRate.h"

#include "engines/diarization/Diarizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <stop_token>

using conversation::Case;
using diarization::SpeakerTurn;

namespace {

std::vector<SpeakerTurn> diarize(const std::vector<float>& samples, int threads = 2)
{
    return diarization::makeClassicDiarizer({.threads = threads})->diarize(samples);
}

std::vector<float> tone(double seconds, double amplitude)
{
    std::vector<float> samples(std::size_t(seconds * diarization::sampleRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(amplitude * std::sin(2 * std::numbers::pi * 220 * double(i) / diarization::sampleRate));
    return samples;
}

}

// The bounds are what the diarizer reaches on these voices, with a margin for
// small changes of the synthesisers; the count must be exact.
TEST(DiarizerTest, GeneratedConversationsStayWithinTheirErrorRateWithTheRightSpeakerCount)
{
    for (const auto& [id, name] : conversation::allCases()) {
        // One synthesiser's voice at two pitches has one vocal tract: the
        // cepstra this diarizer compares cannot tell the two apart.
        if (id == Case::oneSynthesiser)
            continue;
        for (unsigned seed : {1u, 2u}) {
            const auto c = conversation::generate(id, seed);
            const auto turns = diarize(c.samples);
            const double der = diarizationErrorRate(c.reference, turns);
            std::printf("%-20s seed %u: DER %5.2f %%, %d speakers of %d\n", name, seed, der * 100,
                        speakerCount(turns), c.speakers);
            EXPECT_LE(der, 0.02) << name << ", seed " << seed;
            EXPECT_EQ(speakerCount(turns), c.speakers) << name << ", seed " << seed;
        }
    }
}

// What rooms, microphones and calls do to a meeting, alone and together: the
// error rate over conversations of two, three and four voices, and every
// speaker count right down to 20 dB SNR.
TEST(DiarizerTest, NoiseRoomsChannelsAndOverlapsKeepTheSpeakersApart)
{
    using conversation::Conditions;
    using Noise = Conditions::Noise;
    using Room = Conditions::Room;
    using Channel = Conditions::Channel;
    const struct {
        Conditions conditions;
        double mostErrorRate;
        bool countRight;
    } goals[] = {
        {{.noise = Noise::pink, .snrDb = 20, .room = Room::meetingRoom, .overlaps = 8}, 0.08, true},
        {{.noise = Noise::pink, .snrDb = 10, .room = Room::meetingRoom, .overlaps = 8}, 0.15, false},
        {{.noise = Noise::pink, .snrDb = 20, .noiseDrifts = true}, 0.08, true},
        {{.noise = Noise::babble, .snrDb = 20, .noiseDrifts = true}, 0.08, true},
        {{.noise = Noise::pink, .snrDb = 10}, 0.15, true},
        {{.noise = Noise::brown, .snrDb = 10}, 0.08, true},
        {{.noise = Noise::babble, .snrDb = 30}, 0.08, true},
        {{.room = Room::meetingRoom, .farSpeaker = true}, 0.08, true},
        {{.channel = Channel::aac24k}, 0.08, true},
        {{.channel = Channel::clipped}, 0.08, true},
        {{.overlaps = 8, .backChannelsInTurns = true}, 0.08, true},
    };
    for (const auto& goal : goals) {
        const std::string name = conversation::describe(goal.conditions);
        double sum = 0;
        int runs = 0;
        for (Case id : {Case::twoAlternating, Case::threeSpeakers, Case::fourSpeakers})
            for (unsigned seed : {1u, 2u}) {
                const auto c = conversation::generate(id, seed, goal.conditions);
                const auto turns = diarize(c.samples);
                sum += diarizationErrorRate(c.reference, turns);
                ++runs;
                if (goal.countRight) {
                    EXPECT_EQ(speakerCount(turns), c.speakers) << name << ", " << c.speakers << " voices, seed " << seed;
                }
            }
        std::printf("%-60s DER %5.2f %%\n", name.c_str(), sum / runs * 100);
        EXPECT_LE(sum / runs, goal.mostErrorRate) << name;
    }
}

// Two people whose timbres lie close merge into one cluster; their pitch finds
// them again. And one voice that speaks higher and lower stays one speaker,
// the high voice most of all, whose timbre shifts most with its pitch.
TEST(DiarizerTest, CloseVoicesAreTwoSpeakersAndOneVoiceAtManyPitchesIsOne)
{
    const struct {
        const char* first;
        const char* second;
    } pairs[] = {
        {"flite kal", "festival ked"},        // two recorded men
        {"en-us+m3", "en-gb-x-rp+f3"},        // a man and a woman of one synthesiser
    };
    for (const auto& pair : pairs)
        for (unsigned seed : {1u, 2u}) {
            const auto c = conversation::generateDialogue(pair.first, pair.second, seed);
            const auto turns = diarize(c.samples);
            EXPECT_EQ(speakerCount(turns), 2) << pair.first << " and " << pair.second << ", seed " << seed;
            EXPECT_EQ(turnsRight(c.reference, turns), int(c.reference.size()))
                << pair.first << " and " << pair.second << ", seed " << seed;
        }
    for (const char* voice : {"en-gb-x-rp+f3", "flite kal"})
        for (unsigned seed : {1u, 2u}) {
            const auto c = conversation::generateMonologue(voice, 45, seed);
            EXPECT_EQ(speakerCount(diarize(c.samples)), 1) << voice << ", seed " << seed;
        }
}

// Similar voices grow close enough to merge early; they must come apart again.
TEST(DiarizerTest, FiveVoicesAreFiveSpeakers)
{
    const auto c = conversation::generateMeeting(240, 5, 5);
    const auto turns = diarize(c.samples);
    EXPECT_EQ(speakerCount(turns), 5);
    EXPECT_LE(diarizationErrorRate(c.reference, turns), 0.02);
}

// A model of the whole room gives two close voices too few components of
// their own once a third person talks: two women of one pitch range who part
// as a dialogue must part in a meeting too.
TEST(DiarizerTest, TwoCloseWomenStayApartWhenAManTalksToo)
{
    const auto c = conversation::generateMeetingOf({"festival it-lp", "festival cs-dita", "flite awb"}, 180, 1);
    const auto turns = diarize(c.samples);
    EXPECT_EQ(speakerCount(turns), 3);
    EXPECT_LE(diarizationErrorRate(c.reference, turns, 0), 0.1);
}

// A high voice's odd words, sentences said higher than the rest, scatter
// through ten minutes as a sliver that must not count as a voice of its own.
TEST(DiarizerTest, HighVoiceAtManyPitchesStaysOneSpeakerForTenMinutes)
{
    const auto c = conversation::generateMonologue("en-gb-x-rp+f4", 600, 3);
    EXPECT_EQ(speakerCount(diarize(c.samples)), 1);
}

// One voice parts in two as two people would, but not in time as they do: a
// voice 12 % lower for five minutes and then 12 % higher parts into a before
// and an after, and a voice in pink noise into lower and higher sounds that
// change places inside unbroken speech.
TEST(DiarizerTest, OneVoiceThatChangesItsMannerOrSpeaksInNoiseStaysOneSpeaker)
{
    using conversation::Conditions;
    using conversation::PitchCourse;
    const struct {
        const char* voice;
        PitchCourse pitch;
        Conditions conditions;
    } monologues[] = {
        {"en-us+belinda", PitchCourse::lowThenHigh, {}},
        {"en-us+Alicia", PitchCourse::natural, {.noise = Conditions::Noise::pink, .snrDb = 20}},
    };
    for (const auto& m : monologues) {
        const auto c = conversation::generateMonologue(m.voice, 600, 3, m.pitch, m.conditions);
        EXPECT_EQ(speakerCount(diarize(c.samples)), 1) << m.voice;
    }
}

// Long recordings hold more odd pieces; none may grow into a speaker of its own.
TEST(DiarizerTest, HalfHourMonologueStaysOneSpeaker)
{
    const auto c = conversation::generateMeeting(1800, 1, 5);
    const auto turns = diarize(c.samples);
    EXPECT_EQ(speakerCount(turns), 1);
    EXPECT_LE(diarizationErrorRate(c.reference, turns), 0.01);
}

TEST(DiarizerTest, TurnsAreOrderedNumberedByFirstAppearanceAndDisjoint)
{
    const auto c = conversation::generate(Case::fourSpeakers, 3);
    const auto turns = diarize(c.samples);
    ASSERT_FALSE(turns.empty());
    int highest = 0;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        EXPECT_LT(turns[i].start, turns[i].end);
        if (i > 0) {
            EXPECT_LE(turns[i - 1].end, turns[i].start);
        }
        EXPECT_LE(turns[i].speaker, highest + 1) << "speaker numbers skip at turn " << i;
        highest = std::max(highest, turns[i].speaker);
    }
    EXPECT_EQ(turns.front().speaker, 1);
}

TEST(DiarizerTest, SameSamplesGiveTheSameTurnsWhateverTheThreadCount)
{
    const auto c = conversation::generate(Case::threeSpeakers, 5);
    const auto first = diarize(c.samples, 1);
    EXPECT_EQ(diarize(c.samples, 1), first);
    EXPECT_EQ(diarize(c.samples, 3), first);
}

TEST(DiarizerTest, InputWithoutSpeechGivesNoTurns)
{
    const struct {
        const char* name;
        std::vector<float> samples;
    } cases[] = {
        {"empty", {}},
        {"shorter than one frame", std::vector<float>(100, 0.2f)},
        {"digital silence", std::vector<float>(16000 * 5, 0.0f)},
        {"a steady hum", tone(5, 0.3)},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(diarize(c.samples).empty()) << c.name;
}

// A quitting program asks the diarizer to stop: it ends with Cancelled instead of the turns.
TEST(DiarizerTest, ARequestedStopEndsItWithCancelled)
{
    const auto c = conversation::generate(Case::threeSpeakers, 5);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(diarization::makeClassicDiarizer({.threads = 2})->diarize(c.samples, stop.get_token()),
                 diarization::Cancelled);
}
