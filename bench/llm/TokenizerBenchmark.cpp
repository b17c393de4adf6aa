// Encoding speed of the Qwen3 tokenizer on the texts that could stall notes or
// chat: a long run of one character (one pre-token, where merging costs most) and
// a three-hour meeting transcript; and a tokenizer.json whose 50,000 added tokens
// share their first byte, on text full of that byte. Every iteration starts with
// an empty piece cache.
#include "engines/llm/Tokenizer.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {
const std::filesystem::path tokenizerJson = QWEN3_TOKENIZER_JSON;

void encodeFresh(benchmark::State& state, const std::string& text, const std::filesystem::path& json = tokenizerJson)
{
    std::size_t tokens = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto tokenizer = std::make_unique<llm::Tokenizer>(json);
        state.ResumeTiming();
        tokens = tokenizer->encode(text).size();
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["tokens"] = double(tokens);
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}

void OneCharacterMegabyte(benchmark::State& state)
{
    const char character = char(state.range(0));
    encodeFresh(state, std::string(1 << 20, character));
}
BENCHMARK(OneCharacterMegabyte)->Arg('a')->Arg(' ')->Arg('-')->Arg('7')->Unit(benchmark::kMillisecond)->Iterations(3);

// About 150 spoken words a minute in lines of a few seconds, as the transcript
// prompt of the notes lays them out.
std::string threeHourTranscript()
{
    static constexpr std::array words{
        "the", "budget", "we", "should", "ship", "on", "Thursday", "I", "think", "that's", "fine", "but",
        "marketing", "needs", "the", "numbers", "first", "okay", "so", "let's", "move", "the", "review",
        "customer", "feedback", "was", "mostly", "positive", "about", "release", "2.4", "and", "the",
        "onboarding", "flow", "can", "you", "send", "me", "slides", "after", "call", "yes", "Núñez",
        "Zoë", "señor", "déjà", "vu", "quarterly", "roadmap", "hmm", "right", "exactly", "twelve", "percent"};
    std::string text;
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int second = 0; second < 3 * 3600; second += 4) {
        char stamp[48];
        std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d] Speaker %u: ", second / 3600, second / 60 % 60, second % 60,
                      next() % 4 + 1);
        text += stamp;
        for (int w = 0; w < 10; ++w) {
            text += words[next() % words.size()];
            text += w == 9 ? ".\n" : next() % 7 == 0 ? ", " : " ";
        }
    }
    return text;
}

void ThreeHourTranscript(benchmark::State& state)
{
    encodeFresh(state, threeHourTranscript());
}
BENCHMARK(ThreeHourTranscript)->Unit(benchmark::kMillisecond)->Iterations(3);

// "<00000>" … "<49999>" added to the model's own, and 100 KB of "<1234 " that
// starts none of them but shares their first bytes.
void ManyAddedTokens(benchmark::State& state)
{
    static const std::filesystem::path json = [] {
        std::string text(std::filesystem::file_size(tokenizerJson), '\0');
        std::ifstream(tokenizerJson, std::ios::binary).read(text.data(), std::streamsize(text.size()));
        std::string entries;
        for (int i = 0; i < 50000; ++i) {
            char entry[96];
            std::snprintf(entry, sizeof entry, "{\"id\": %d, \"content\": \"<%05d>\", \"special\": false},", 151669 + i, i);
            entries += entry;
        }
        text.insert(text.find('[', text.find("\"added_tokens\"")) + 1, entries);
        const auto path = std::filesystem::temp_directory_path() / "mirvel-many-added-tokens.json";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }();
    std::string text;
    while (text.size() < 100000)
        text += "<1234 ";
    encodeFresh(state, text, json);
}
BENCHMARK(ManyAddedTokens)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
