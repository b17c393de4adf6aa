// mirvel-whisper end to end: FFmpeg reads a 16-bit WAV whose samples are exactly the
// reference's, so its JSON must match the numpy implementation token for token.
#include "WhisperTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

using namespace WhisperTest;

namespace {

// Exit status and the combined stdout and stderr of one run of the tool.
struct CliRun {
    int status;
    std::string out;
};

// `environment` ("NAME=value ...") is set for the tool alone.
CliRun cli(const std::string& arguments, const std::string& environment = {})
{
    // env applies the given variables to the tool alone, and the tool path is single-quoted. 2>&1
    // folds stderr into the captured text so failure messages can be matched.
    const std::string command = "env " + environment + " '" + WHISPER_CLI + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    CliRun run{-1, {}};
    char buffer[4096];
    // Reads until end of stream, so all output is kept however long it is.
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, got);
    // WEXITSTATUS of pclose's result gives the tool's exit code, 0 to 255.
    run.status = WEXITSTATUS(pclose(pipe));
    return run;
}

// Turns a JSON integer array into a vector, so two token lists compare in one assertion and print
// on failure.
std::vector<int> ints(simdjson::dom::array array)
{
    std::vector<int> out;
    for (auto value : array)
        out.push_back(static_cast<int>(int64_t(value)));
    return out;
}

TEST(WhisperCli, JsonMatchesTheReferenceTranscript)
{
    const auto folder = fixture("tiny-f32");
    const CliRun run = cli("--model '" + folder.string() + "' --audio '" + (folder / "audio.wav").string()
                        + "' --json --no-fallback --threads 2");
    ASSERT_EQ(run.status, 0) << run.out;
    // The JSON is the first line of output; the timing line with the real-time factor comes after
    // it.
    const std::string json = run.out.substr(0, run.out.find('\n'));
    EXPECT_NE(run.out.find("real-time factor"), std::string::npos);

    simdjson::dom::parser parser, referenceParser;
    simdjson::dom::element got = parser.parse(json);
    // The reference file holds the expected transcript under "transcript".
    simdjson::dom::element want = referenceParser.load((folder / "expected" / "reference.json").string())["transcript"];
    EXPECT_EQ(std::string_view(got["language"]), std::string_view(want["language"]));
    EXPECT_EQ(std::string_view(got["text"]), std::string_view(want["text"]));
    // The kernels chosen depend on the processor, so any of the three is accepted.
    EXPECT_THAT(std::string_view(got["kernels"]), ::testing::AnyOf("avx512", "avx2", "portable"));
    simdjson::dom::array gotWindows = got["windows"], wantWindows = want["windows"];
    ASSERT_EQ(gotWindows.size(), wantWindows.size());
    for (std::size_t i = 0; i < gotWindows.size(); ++i) {
        // Times are compared exactly, not within a tolerance, because the samples equal the
        // reference's.
        EXPECT_EQ(double(gotWindows.at(i)["start"]), double(wantWindows.at(i)["start"]));
        EXPECT_EQ(ints(gotWindows.at(i)["tokens"]), ints(wantWindows.at(i)["tokens"])) << "window " << i;
    }
    simdjson::dom::array gotSegments = got["segments"], wantSegments = want["segments"];
    ASSERT_EQ(gotSegments.size(), wantSegments.size());
    for (std::size_t i = 0; i < gotSegments.size(); ++i) {
        EXPECT_EQ(double(gotSegments.at(i)["start"]), double(wantSegments.at(i)["start"]));
        EXPECT_EQ(double(gotSegments.at(i)["end"]), double(wantSegments.at(i)["end"]));
    }
}

TEST(WhisperCli, PlainOutputAndFailures)
{
    const auto folder = fixture("turbo-f16");
    const CliRun plain = cli("--model '" + folder.string() + "' --audio '" + (folder / "audio.wav").string()
                          + "' --language de --no-timestamps --no-fallback");
    ASSERT_EQ(plain.status, 0) << plain.out;
    // Even with --no-timestamps, the output must begin at its very first byte with a segment line
    // starting at 00:00.000.
    EXPECT_EQ(plain.out.rfind("[00:00.000 --> ", 0), 0u) << plain.out;
    EXPECT_NE(plain.out.find("language: de\n"), std::string::npos);

    const CliRun noModel = cli("--model /nonexistent --audio '" + (folder / "audio.wav").string() + "'");
    // Inputs that cannot be used end the run with status 1 and a message saying why.
    EXPECT_EQ(noModel.status, 1);
    EXPECT_NE(noModel.out.find("does not exist"), std::string::npos) << noModel.out;

    const CliRun noAudio = cli("--model '" + folder.string() + "' --audio /nonexistent.wav");
    EXPECT_EQ(noAudio.status, 1);
    EXPECT_NE(noAudio.out.find("ffmpeg cannot read /nonexistent.wav"), std::string::npos) << noAudio.out;

    const CliRun unknownKernels = cli("--model '" + folder.string() + "' --audio '" + (folder / "audio.wav").string()
                                      + "'", "MIRVEL_WHISPER_KERNELS=bogus");
    EXPECT_EQ(unknownKernels.status, 1);
    // A find result of 0 requires this message to be the first text the tool prints.
    EXPECT_EQ(unknownKernels.out.find("mirvel-whisper: MIRVEL_WHISPER_KERNELS asks for the kernels \"bogus\", which "
                                      "this processor cannot run; it runs "), 0u) << unknownKernels.out;

    // A flag without its value is a usage error, status 2, kept apart from the 1 for bad inputs.
    EXPECT_EQ(cli("--model").status, 2);
}

}
