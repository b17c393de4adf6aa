// The per-step logit rules and the per-window decisions, on crafted logits and tokens.
#include "WhisperTestSupport.h"

#include "engines/whisper/LogitFilters.h"
#include "engines/whisper/Tokenizer.h"
#include "engines/whisper/WindowRules.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace whisper;
using namespace WhisperTest;

namespace {

// Length of every crafted logit row; the tokenizer is loaded with the same size.
constexpr int vocabulary = 51865;

const Tokenizer& tokenizer()
{
    // Loaded once and shared, since every probe and case asks for it.
    static const Tokenizer t = Tokenizer::load(data(""), vocabulary);
    return t;
}

// Timestamp token `step` places after timestampBegin. The cases show 0.02 s per step: ts(50) is
// the 1 s first-step cap, and ts(10) at a 30 s offset ends a segment at 30.2.
int ts(int step) { return tokenizer().timestampBegin + step; }
constexpr int hello = 15947;  // "Hello"
constexpr int world = 1002;  // " world"

// The filters block a token by setting its logit to negative infinity; any finite value, even -30,
// still counts as allowed.
bool blocked(const std::vector<float>& logits, int id) { return std::isinf(logits[id]) && logits[id] < 0; }

// Which of a few probes are still allowed after the timestamp rules.
struct Probe {
    bool text, eot, timestamp;
};

// Sets every logit to -30, raises Hello, end of text and one probe timestamp, runs the timestamp
// rules, and reports which of the three stay open. The no-timestamps token must be blocked on
// every call. The default maxInitial of 50 is the 1 s cap.
Probe allowedAfter(const std::vector<int>& sampled, int timestampProbe, std::optional<int> maxInitial = 50)
{
    // Text slightly likelier than any single timestamp, so the "timestamps together" rule decides nothing here.
    std::vector<float> logits(vocabulary, -30.0f);
    logits[hello] = 5.0f;
    logits[tokenizer().eot] = 2.0f;
    logits[timestampProbe] = 1.0f;
    applyTimestampRules(logits, sampled, tokenizer(), maxInitial, kernels::portableKernels);
    EXPECT_TRUE(blocked(logits, tokenizer().noTimestamps));
    return {!blocked(logits, hello), !blocked(logits, tokenizer().eot), !blocked(logits, timestampProbe)};
}

TEST(WhisperTimestampRules, PairingMonotonicityAndTheFirstStep)
{
    struct Case {
        const char* name;
        std::vector<int> sampled;
        int probe;
        Probe expected;
    };
    // Each case gives the tokens sampled so far, the timestamp probed, and whether text, end of
    // text and that timestamp are still allowed.
    const Case cases[] = {
        {"first step: a timestamp up to 1 s", {}, ts(50), {false, false, true}},
        {"first step: none later than 1 s", {}, ts(51), {false, false, false}},
        {"an opening timestamp is followed by text", {ts(5)}, ts(9), {true, true, false}},
        {"after text, no going back", {ts(5), hello}, ts(5), {true, true, false}},
        {"after text, strictly later", {ts(5), hello}, ts(6), {true, true, true}},
        {"a closing timestamp: no text, may reopen at the same time", {ts(5), hello, ts(9)}, ts(9), {false, true, true}},
        {"a closing timestamp: never earlier", {ts(5), hello, ts(9)}, ts(8), {false, true, false}},
        {"a closed pair: text or the end follows", {ts(5), hello, ts(9), ts(9)}, ts(12), {true, true, false}},
    };
    for (const Case& c : cases) {
        const Probe got = allowedAfter(c.sampled, c.probe);
        EXPECT_EQ(got.text, c.expected.text) << c.name;
        EXPECT_EQ(got.eot, c.expected.eot) << c.name;
        EXPECT_EQ(got.timestamp, c.expected.timestamp) << c.name;
    }
    // With no maximum, ts(400), 8 s, is allowed on the first step.
    EXPECT_TRUE(allowedAfter({}, ts(400), std::nullopt).timestamp) << "no cap without a maximum initial timestamp";
}

TEST(WhisperTimestampRules, ForcesATimestampWhenAllTimestampsTogetherOutweighTheBestText)
{
    std::vector<float> logits(vocabulary, -30.0f);
    logits[hello] = 2.0f;
    for (int step = 10; step < 20; ++step)
        logits[ts(step)] = 0.0f;  // each below the text, together e^0 * 10 > e^2
    // After ts(5) and Hello, timestamps stay allowed, so only the mass test decides. Ten
    // timestamps at e^0 sum to 10, more than e^2 ≈ 7.39, so text is blocked.
    applyTimestampRules(logits, std::vector<int>{ts(5), hello}, tokenizer(), 50, kernels::portableKernels);
    EXPECT_TRUE(blocked(logits, hello));
    EXPECT_FALSE(blocked(logits, ts(10)));

    logits.assign(vocabulary, -30.0f);
    logits[hello] = 3.0f;  // e^3 > 10
    for (int step = 10; step < 20; ++step)
        logits[ts(step)] = 0.0f;
    applyTimestampRules(logits, std::vector<int>{ts(5), hello}, tokenizer(), 50, kernels::portableKernels);
    EXPECT_FALSE(blocked(logits, hello));
}

TEST(WhisperLogitRules, BlankIsSuppressedOnlyOnTheFirstStepAndNonSpeechAlways)
{
    std::vector<float> logits(vocabulary, 0.0f);
    // One timestamp already sampled means this is not the first step, so token 220 stays. With
    // nothing sampled, both 220 and end of text are blocked.
    suppressBlank(logits, std::vector<int>{ts(0)}, tokenizer());
    EXPECT_FALSE(blocked(logits, 220));
    suppressBlank(logits, {}, tokenizer());
    EXPECT_TRUE(blocked(logits, 220));
    EXPECT_TRUE(blocked(logits, tokenizer().eot));

    const std::vector<int> nonSpeech = tokenizer().nonSpeechTokens();
    EXPECT_EQ(nonSpeech.size(), 82u + 6u);
    suppressTokens(logits, nonSpeech);
    // Suppression builds up on the same row: after both calls these ids are blocked, while Hello
    // and the German language token stay allowed.
    for (int id : {1, 50254, tokenizer().sot, tokenizer().translate, tokenizer().transcribe, tokenizer().startOfLm,
                   tokenizer().startOfPrevious, tokenizer().noSpeech})
        EXPECT_TRUE(blocked(logits, id)) << id;
    EXPECT_FALSE(blocked(logits, hello));
    EXPECT_FALSE(blocked(logits, *tokenizer().languageToken("de")));
}

TEST(WhisperWindowRules, FallbackAndSilenceDecisions)
{
    struct Case {
        const char* name;
        double compression, avgLogProb, noSpeech;
        bool fallback, silent;
    };
    // The cases with default options imply these rules. Fallback is needed when compression is
    // above 2.4 or the average log probability is below -1.0. A window is silent when the
    // no-speech probability is above 0.6 and the average is below -1.0, and silence cancels the
    // fallback.
    const Case cases[] = {
        {"confident speech", 1.5, -0.3, 0.01, false, false},
        {"repetitive", 2.5, -0.3, 0.01, true, false},
        {"unlikely", 1.5, -1.2, 0.01, true, false},
        {"unlikely but silent: accepted, then skipped", 1.5, -1.2, 0.7, false, true},
        {"silent-looking but confident: kept", 1.5, -0.5, 0.7, false, false},
        {"repetitive and silent-looking with a fair score", 2.5, -0.5, 0.7, true, false},
        {"thresholds are strict: exactly at them passes", 2.4, -1.0, 0.6, false, false},
    };
    const DecodingOptions options;
    for (const Case& c : cases) {
        Attempt attempt;
        attempt.compressionRatio = c.compression;
        attempt.avgLogProb = c.avgLogProb;
        attempt.noSpeechProb = c.noSpeech;
        EXPECT_EQ(needsFallback(attempt, options), c.fallback) << c.name;
        EXPECT_EQ(isSilent(attempt, options), c.silent) << c.name;
    }

    // firstLogProb counts only once a threshold is set: default options accept -2.0, and a -1.5
    // threshold makes the same attempt fall back.
    Attempt weakStart;
    weakStart.firstLogProb = -2.0;
    DecodingOptions firstToken;
    EXPECT_FALSE(needsFallback(weakStart, firstToken));
    firstToken.firstTokenLogProbThreshold = -1.5f;
    EXPECT_TRUE(needsFallback(weakStart, firstToken));
}

TEST(WhisperWindowRules, SegmentsAreCutAtTimestampPairsAndTheWindowAdvances)
{
    struct Expected {
        double start, end;
        std::string text;
    };
    struct Case {
        const char* name;
        std::vector<int> tokens;
        std::vector<Expected> segments;
        int seekAdvance;
    };
    // The window starts at 30.0 s and spans 3000 frames of 10 ms. In the first case the last
    // closed segment ends at ts(10), 0.2 s, so the window advances 20 frames. Cases ending on a
    // timestamp or with no pair advance the full 3000.
    const Case cases[] = {
        {"the unfinished tail is left for the next window",
         {ts(0), hello, ts(10), ts(12), world, ts(20), world},
         {{30.0, 30.2, "Hello"}},
         20},
        {"ending on a single timestamp takes the whole window",
         {ts(0), hello, ts(10), ts(12), world, ts(20)},
         {{30.0, 30.2, "Hello"}, {30.24, 30.4, " world"}},
         3000},
        {"no pair: one segment up to the last timestamp", {ts(0), hello, ts(30)}, {{30.0, 30.6, "Hello"}}, 3000},
        {"no timestamps: one segment over the window", {hello, world}, {{30.0, 60.0, "Hello world"}}, 3000},
        {"an instantaneous segment loses its text", {ts(5), hello, ts(5), ts(6), world, ts(9)},
         {{30.1, 30.1, ""}, {30.12, 30.18, " world"}}, 3000},
    };
    for (const Case& c : cases) {
        const WindowSegments got = cutSegments(c.tokens, tokenizer(), 30.0, 3000);
        EXPECT_EQ(got.seekAdvance, c.seekAdvance) << c.name;
        ASSERT_EQ(got.segments.size(), c.segments.size()) << c.name;
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            EXPECT_DOUBLE_EQ(got.segments[i].start, c.segments[i].start) << c.name;
            EXPECT_DOUBLE_EQ(got.segments[i].end, c.segments[i].end) << c.name;
            EXPECT_EQ(got.segments[i].text, c.segments[i].text) << c.name;
            // A segment has tokens exactly when it has text, so the instantaneous 30.1–30.1
            // segment keeps neither.
            EXPECT_EQ(got.segments[i].tokens.empty(), c.segments[i].text.empty()) << c.name;
        }
    }
}

}
