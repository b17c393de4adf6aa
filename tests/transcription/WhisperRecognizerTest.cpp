/*
 * Tests how long recordings are split for parallel transcription. quietCuts places cut points in
 * silences near even divisions, and partCount chooses how many parts to run from the length, the
 * thread count and the model's weight size. WhisperRecognizer transcribes the parts with a fixture
 * model, returns results in time order and reports windows on the calling thread. noiseWithGaps
 * builds repeatable input, so cut positions can be checked against known pauses.
 */
#include "transcription/QuietCuts.h"
#include "transcription/WhisperRecognizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

namespace {
// Sample indices are seconds times this rate throughout.
constexpr std::size_t rate = SpeechRecognizer::sampleRate;
constexpr std::uintmax_t smallWeights = 500'000'000;

// Steady noise with a second of silence at each of `gaps` (seconds).
std::vector<float> noiseWithGaps(double seconds, const std::vector<double>& gaps)
{
    // A fixed seed gives the same noise on each run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-0.3f, 0.3f);
    std::vector<float> samples(std::size_t(seconds * rate));
    for (float& sample : samples)
        sample = level(random);
    for (const double gap : gaps)
        std::fill_n(samples.begin() + std::ptrdiff_t(gap * rate), rate, 0.0f);
    return samples;
}
}

// For 300 s in three parts the even places are 100 s and 200 s; the pauses at 92 s and 211 s are
// the nearest quiet spots, so the cuts fall inside those silent seconds.
TEST(QuietCuts, CutsFallInThePausesNearTheEvenPlaces)
{
    // Pauses 8 s before the first third and 11 s after the second.
    const std::vector<float> samples = noiseWithGaps(300, {92, 211});
    const std::vector<std::size_t> cuts = quietCuts(samples, 3, 15 * rate);
    ASSERT_EQ(cuts.size(), 3u);
    EXPECT_EQ(cuts[0], 0u);
    EXPECT_GE(cuts[1], 92 * rate);
    EXPECT_LE(cuts[1], 93 * rate);
    EXPECT_GE(cuts[2], 211 * rate);
    EXPECT_LE(cuts[2], 212 * rate);
}

TEST(QuietCuts, ShortRecordingsAreCutLessOrNotAtAll)
{
    struct Case {
        double seconds;
        int parts;
        std::size_t expected;
    };
    // One part or zero parts yield a single cut at 0, as do 40 s and 0 s in four parts. 100 s in
    // four yields two, and an hour yields the four asked for. The loop checks that cuts are more
    // than 15 s apart.
    const Case cases[] = {{300, 1, 1}, {300, 0, 1}, {40, 4, 1}, {0, 4, 1}, {100, 4, 2}, {3600, 4, 4}};
    for (const Case& c : cases) {
        const std::vector<float> samples = noiseWithGaps(c.seconds, {});
        const std::vector<std::size_t> cuts = quietCuts(samples, c.parts, 15 * rate);
        EXPECT_EQ(cuts.size(), c.expected) << c.seconds << " s in " << c.parts;
        for (std::size_t i = 1; i < cuts.size(); ++i)
            EXPECT_GT(cuts[i], cuts[i - 1] + 15 * rate) << c.seconds << " s, cut " << i;
    }
}

TEST(WhisperRecognizerParts, LongRecordingsOnManyThreadsAreCutWithinTheMemoryBudget)
{
    struct Case {
        double minutes;
        int threads;
        std::uintmax_t weightBytes;
        int parts;
    };
    const Case cases[] = {
        {4.9, 8, smallWeights, 1},           // too short to share
        {10, 8, smallWeights, 2},            // five minutes a part at least
        {60, 8, smallWeights, 4},            // two threads a part
        {60, 2, smallWeights, 1},            //
        {60, 5, smallWeights, 2},            //
        {60, 32, smallWeights, 4},           // four parts at most
        {60, 8, 1'600'000'000, 3},           // copies of a large model stay under 4 GB
        {60, 8, std::uintmax_t(8) << 30, 1}, // a model too large to copy at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(WhisperRecognizer::partCount(std::size_t(c.minutes * 60 * rate), c.threads, c.weightBytes), c.parts)
            << c.minutes << " min, " << c.threads << " threads, " << c.weightBytes << " bytes";
    const int hardware = int(std::thread::hardware_concurrency());
    // A thread count of 0 gives the same answer as the machine's hardware concurrency.
    EXPECT_EQ(WhisperRecognizer::partCount(60 * 60 * rate, 0, smallWeights),
              WhisperRecognizer::partCount(60 * 60 * rate, hardware, smallWeights));
}

TEST(WhisperRecognizerParts, PartsComeBackInTimeOrderWithEveryWindowReportedOnTheCallingThread)
{
    WhisperRecognizer recognizer(4);
    recognizer.load(WHISPER_FIXTURES "/tiny-f32");
    // Eleven minutes with a silent second at 331 s, so the recording splits into two parts and the
    // second starts at that pause.
    const std::vector<float> samples = noiseWithGaps(11 * 60, {331});
    SpeechRecognizer::DecodingOptions options;
    options.language = "en";
    options.sampleLength = 4;
    options.temperatureFallbackCount = 0;
    std::vector<int> windows;
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    const std::vector<SpeechRecognizer::Result> results = recognizer.transcribe(
        samples, options,
        [&](int index) {
            windows.push_back(index);
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
        },
        {});

    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(elsewhere);
    // Window indices run from 0 without gaps across both parts, so numbering continues from one
    // part to the next.
    ASSERT_GE(windows.size(), 22u);  // 11 minutes of 30-s windows
    for (std::size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(windows[i], int(i));
    for (const SpeechRecognizer::Result& result : results)
        EXPECT_EQ(result.language, "en");
    ASSERT_FALSE(results[1].segments.empty());
    EXPECT_GE(results[1].segments.front().start, 331.0f);
    // 660 s of audio plus half a second of slack at the end.
    EXPECT_LE(results[1].segments.back().end, 660.5f);
}

TEST(WhisperRecognizerParts, AStopEndsEveryPart)
{
    WhisperRecognizer recognizer(4);
    recognizer.load(WHISPER_FIXTURES "/tiny-f32");
    std::stop_source stop;
    // The stop is requested before transcription starts, so each part sees it and the call throws.
    stop.request_stop();
    SpeechRecognizer::DecodingOptions options;
    options.language = "en";
    EXPECT_ANY_THROW(recognizer.transcribe(noiseWithGaps(11 * 60, {}), options, {}, stop.get_token()));
}
