// The engine against an independent numpy implementation (reference.py) on random
// models in the hub's layout: one float32 with 80 mel bins and 51,865 tokens, one
// float16 with 128 mel bins and 51,866 tokens.
#include "WhisperTestSupport.h"

#include "engines/whisper/Decoder.h"
#include "engines/whisper/Encoder.h"
#include "engines/whisper/Kernels.h"
#include "engines/whisper/Mel.h"
#include "engines/whisper/Weights.h"
#include "engines/whisper/Whisper.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <cmath>
#include <cstdlib>
#include <map>

using namespace whisper;
using namespace WhisperTest;

namespace {

// Loads the model's expected/reference.json with the caller's parser. With simdjson's DOM, the
// returned element lives in the parser's storage, so the parser must outlive it.
simdjson::dom::element expected(simdjson::dom::parser& parser, const std::string& model)
{
    return parser.load((fixture(model) / "expected" / "reference.json").string());
}

// Converts a JSON array of integers to ints, narrowing each int64 value.
std::vector<int> ints(simdjson::dom::array array)
{
    std::vector<int> out;
    for (auto value : array)
        out.push_back(static_cast<int>(int64_t(value)));
    return out;
}

// Runs once per model folder name. The members are initialised on construction, so each test reads
// that model's audio.f32 before SetUp runs, including tests that end up skipped.
class WhisperReference : public ::testing::TestWithParam<std::string> {
protected:
    // If the environment variable names a kernel level above what this processor detects, the test
    // is skipped rather than failed.
    void SetUp() override
    {
        const char* named = std::getenv("MIRVEL_WHISPER_KERNELS");
        if (named && kernels::levelNamed(named) > kernels::detectedLevel())
            GTEST_SKIP() << "this processor has no " << named;
    }

    std::string model = GetParam();
    std::vector<float> audio = readFloats(fixture(model) / "audio.f32");
};

TEST(WhisperMelFilterbank, MatchesTheShippedEightyBinFilters)
{
    // mel_filters_80.npy: a version-1 .npy header, then 80 x 201 little-endian float32.
    const std::string file = readText(data("mel_filters_80.npy"));
    // A .npy file starts with one marker byte and then "NUMPY". In version 1, bytes 8 and 9 hold
    // the header length in little-endian order, and the data begins right after the header at
    // offset 10 + headerLength.
    ASSERT_EQ(file.substr(1, 5), "NUMPY");
    const auto headerLength = static_cast<unsigned char>(file[8]) | static_cast<unsigned char>(file[9]) << 8;
    const std::string header = file.substr(10, headerLength);
    ASSERT_NE(header.find("'<f4'"), std::string::npos);
    ASSERT_NE(header.find("(80, 201)"), std::string::npos);
    // The raw float data is read in place, so the '<f4' check above and a little-endian host are
    // both needed for these values to be right.
    const auto* shipped = reinterpret_cast<const float*>(file.data() + 10 + headerLength);

    const std::vector<float> filters = melFilterbank(80);
    ASSERT_EQ(filters.size(), 80u * 201u);
    EXPECT_LT(maxDifference(filters.data(), shipped, filters.size()), 1e-8f);
}

TEST_P(WhisperReference, LogMelMatchesWithinTwoTenThousandths)
{
    engines::ThreadPool pool(4);
    const LogMel mel = logMel(audio, model == "tiny-f32" ? 80 : 128, pool, windowSamples);
    const std::vector<float> want = readFloats(fixture(model) / "expected" / "mel.f32");
    ASSERT_EQ(mel.values.size(), want.size());
    // The frame count is the number of hops in the audio plus windowFrames of padding. Audio of
    // 100 x hopLength samples gives 100 + windowFrames frames.
    EXPECT_EQ(mel.frames, static_cast<int>(audio.size() / hopLength) + windowFrames);
    EXPECT_LT(maxDifference(mel.values.data(), want.data(), want.size()), 2e-4f);
}

TEST_P(WhisperReference, EncoderOutputMatchesWithinOneThousandth)
{
    const auto weights = Weights::load(fixture(model), kernels::checkedKernels());
    const std::vector<float> mel = readFloats(fixture(model) / "expected" / "mel.f32");
    const int bins = weights->config.melBins;
    // The reference mel is stored bin-major, with frames columns per bin. The loop copies the
    // first windowFrames columns of each bin into a dense bins x windowFrames block for the
    // encoder. Bin b's row starts at b * frames in the source and at b * windowFrames in the
    // window.
    const std::size_t frames = mel.size() / bins;
    std::vector<float> window(static_cast<std::size_t>(bins) * windowFrames);
    for (int b = 0; b < bins; ++b)
        std::copy_n(mel.begin() + static_cast<long>(b * frames), windowFrames, window.begin() + b * windowFrames);

    engines::ThreadPool pool(3);
    Encoder encoder(*weights, kernels::checkedKernels(), pool);
    std::vector<float> out;
    encoder.run(window.data(), out);
    const std::vector<float> want = readFloats(fixture(model) / "expected" / "encoder.f32");
    ASSERT_EQ(out.size(), want.size());
    EXPECT_LT(maxDifference(out.data(), want.data(), want.size()), 1e-3f);
}

// The fixed prompt holds a previous-text marker, text, the start sequence and
// timestamps. Fed at once (causal mask) and one token at a time (key/value cache),
// on every kernel set this CPU has.
TEST_P(WhisperReference, PromptLogitsMatchWithinOneThousandthFedAtOnceOrOneByOne)
{
    simdjson::dom::parser parser;
    const std::vector<int> prompt = ints(expected(parser, model)["prompt"]);
    const auto weights = Weights::load(fixture(model), kernels::checkedKernels());
    const std::vector<float> encoded = readFloats(fixture(model) / "expected" / "encoder.f32");
    const std::vector<float> want = readFloats(fixture(model) / "expected" / "prompt_logits.f32");
    const std::size_t vocabulary = weights->config.vocabulary;
    ASSERT_EQ(want.size(), prompt.size() * vocabulary);

    engines::ThreadPool pool(3);
    // Levels are tried in increasing order, and any level the CPU lacks is skipped, so portable
    // always runs.
    for (auto level : {kernels::Level::portable, kernels::Level::avx2, kernels::Level::avx512}) {
        if (level > kernels::detectedLevel())
            continue;
        SCOPED_TRACE(kernels::levelName(level));
        Decoder decoder(*weights, kernels::kernelsAt(level), pool);
        decoder.setAudio(encoded.data());
        // Feeding the whole prompt in one call gives one logits row per position, so logits(i) is
        // compared with row i of the reference.
        decoder.feed(prompt);
        for (std::size_t i = 0; i < prompt.size(); ++i)
            EXPECT_LT(maxDifference(decoder.logits(static_cast<int>(i)), &want[i * vocabulary], vocabulary), 1e-3f)
                << "position " << i;
        // reset clears the cached positions. In the single-token pass, logits(0) is the only row
        // of each call, yet it must match reference row i, so the cache has to carry every earlier
        // position.
        decoder.reset();
        for (std::size_t i = 0; i < prompt.size(); ++i) {
            decoder.feed(std::span<const int>(&prompt[i], 1));
            EXPECT_LT(maxDifference(decoder.logits(0), &want[i * vocabulary], vocabulary), 1e-3f) << "position " << i;
        }
    }
}

TEST_P(WhisperReference, LanguageProbabilitiesMatchWithinOneHundredThousandth)
{
    simdjson::dom::parser parser;
    simdjson::dom::array want = expected(parser, model)["language_probs"];
    const auto engine = Model::load(fixture(model), 3);
    const auto languages = engine->detectLanguage(audio);
    ASSERT_EQ(languages.size(), want.size());
    // operator[] returns 0 for a code the engine did not report, which then fails the comparison.
    std::map<std::string, float> byCode(languages.begin(), languages.end());
    // This order must match the order of language_probs in reference.json, since want is read by
    // index.
    const auto codes = {"en", "zh", "de", "es", "ru", "ko", "fr", "ja"};
    std::size_t i = 0;
    for (const char* code : codes)
        EXPECT_NEAR(byCode[code], double(want.at(i++)), 1e-5) << code;
    // Besides the listed languages, the probabilities over every reported language must sum to 1.
    double sum = 0;
    for (const auto& [code, probability] : languages)
        sum += probability;
    EXPECT_NEAR(sum, 1.0, 1e-5);
}

// Greedy decoding at temperature 0 over the whole audio: detected language, every
// window's token ids, segment times and texts, and the full text, exactly.
TEST_P(WhisperReference, GreedyTranscriptMatchesTokenForToken)
{
    simdjson::dom::parser parser;
    simdjson::dom::element want = expected(parser, model)["transcript"];
    const auto engine = Model::load(fixture(model), 3);
    DecodingOptions options;
    options.temperatureFallbackCount = 0;
    // Greedy decoding with the fallback count at zero must reproduce the reference exactly.
    const Transcript got = engine->transcribe(audio, options);

    EXPECT_EQ(got.language, std::string_view(want["language"]));
    simdjson::dom::array windows = want["windows"];
    ASSERT_EQ(got.windows.size(), windows.size());
    std::size_t w = 0;
    for (auto window : windows) {
        SCOPED_TRACE("window " + std::to_string(w));
        // Window starts are compared exactly, while the compression ratio is allowed a difference
        // of 1e-12.
        EXPECT_EQ(got.windows[w].start, double(window["start"]));
        EXPECT_EQ(got.windows[w].tokens, ints(window["tokens"]));
        EXPECT_NEAR(got.windows[w].avgLogProb, double(window["avg_logprob"]), 1e-4);
        EXPECT_NEAR(got.windows[w].noSpeechProb, double(window["no_speech_prob"]), 1e-6);
        EXPECT_NEAR(got.windows[w].compressionRatio, double(window["compression_ratio"]), 1e-12);
        ++w;
    }
    simdjson::dom::array segments = want["segments"];
    ASSERT_EQ(got.segments.size(), segments.size());
    std::size_t s = 0;
    for (auto segment : segments) {
        EXPECT_EQ(got.segments[s].start, double(segment["start"])) << s;
        EXPECT_EQ(got.segments[s].end, double(segment["end"])) << s;
        EXPECT_EQ(got.segments[s].text, std::string_view(segment["text"])) << s;
        EXPECT_EQ(got.segments[s].tokens, ints(segment["tokens"])) << s;
        ++s;
    }
    EXPECT_EQ(got.text, std::string_view(want["text"]));
}

TEST(WhisperTranscribe, ReportsEachWindowAndStopsWhenAsked)
{
    const auto engine = Model::load(fixture("tiny-f32"), 2);
    const std::vector<float> audio = readFloats(fixture("tiny-f32") / "audio.f32");
    DecodingOptions options;
    options.temperatureFallbackCount = 0;
    options.language = "en";

    std::vector<Progress> reports;
    // The callback is expected once per window, in order.
    const Transcript whole = engine->transcribe(audio, options, [&](const Progress& p) { reports.push_back(p); });
    ASSERT_EQ(reports.size(), whole.windows.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].windowIndex, static_cast<int>(i));
        EXPECT_EQ(reports[i].seconds, whole.windows[i].start);
        // Every report carries the same total duration: 45 seconds for this fixture's audio.
        EXPECT_DOUBLE_EQ(reports[i].duration, 45.0);
    }

    std::stop_source stop;
    std::vector<int> seen;
    // Requesting the stop inside the first report must end the run before window 1 is reported, so
    // seen holds only 0.
    const auto cancelAfterFirst = [&](const Progress& p) {
        seen.push_back(p.windowIndex);
        stop.request_stop();
    };
    EXPECT_THROW(engine->transcribe(audio, options, cancelAfterFirst, stop.get_token()), Cancelled);
    EXPECT_EQ(seen, std::vector<int>{0});
    // A token that is already stopped throws Cancelled even when no callback is given.
    EXPECT_THROW(engine->transcribe(audio, options, {}, stop.get_token()), Cancelled);
}

INSTANTIATE_TEST_SUITE_P(Models, WhisperReference, ::testing::Values("tiny-f32", "turbo-f16"));

}
