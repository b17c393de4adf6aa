// mirvel-llm: answers one chat turn with a local Qwen3 model folder, greedily.
//   mirvel-llm --model DIR (--prompt TEXT | --prompt-file F) [--system TEXT]
//              [--max-tokens N] [--threads N] [--raw] [--json]
// --raw tokenizes the prompt as it is, without the chat template. --json prints
// one object: the prompt's token ids, the generated ids, the text and timings.
#include "engines/common/EngineLog.h"
#include "engines/common/JsonString.h"
#include "engines/llm/ChatTemplate.h"
#include "engines/llm/LlmModel.h"
#include "engines/llm/Tokenizer.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace {
using engines::jsonString;

// Command-line settings. maxTokens defaults to 256, and threads stays 0 unless given; it is passed
// to Model::load as it is.
struct Options {
    std::string model;
    std::optional<std::string> prompt;
    std::optional<std::string> system;
    int maxTokens = 256;
    int threads = 0;
    bool raw = false;
    bool json = false;
};

// Exits with status 2 for bad usage, which is distinct from the status 1 that main returns when
// loading or generation throws.
[[noreturn]] void usage(const std::string& problem)
{
    std::cerr << "mirvel-llm: " << problem << "\n"
              << "usage: mirvel-llm --model DIR (--prompt TEXT | --prompt-file F) [--system TEXT]\n"
                 "                  [--max-tokens N] [--threads N] [--raw] [--json]\n";
    std::exit(2);
}

int number(const std::string& flag, const std::string& text)
{
    try {
        std::size_t used = 0;
        // stoi skips leading whitespace and accepts a sign. Requiring every character to be used
        // rejects trailing text such as "12x", and value >= 0 rejects negatives. Non-numeric or
        // out-of-range text throws and is caught below.
        const int value = std::stoi(text, &used);
        if (used == text.size() && value >= 0)
            return value;
    } catch (const std::exception&) {
    }
    // Reached for every rejected input, including the caught exceptions. usage() never returns.
    usage(flag + " needs a whole number, not \"" + text + "\"");
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Takes the next argument as this flag's value by advancing i, so the loop does not read
        // it as a flag. A flag in last place is a usage error.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(flag + " needs a value");
            return argv[++i];
        };
        if (flag == "--model") {
            options.model = value();
        } else if (flag == "--prompt") {
            options.prompt = value();
        } else if (flag == "--prompt-file") {
            const std::string path = value();
            // Binary mode hands the prompt's bytes, line endings included, to the tokenizer
            // unchanged. A later --prompt or --prompt-file replaces an earlier one.
            std::ifstream file(path, std::ios::binary);
            if (!file)
                usage("cannot read " + path);
            std::ostringstream text;
            text << file.rdbuf();
            options.prompt = text.str();
        } else if (flag == "--system") {
            options.system = value();
        } else if (flag == "--max-tokens") {
            options.maxTokens = number(flag, value());
        } else if (flag == "--threads") {
            options.threads = number(flag, value());
        } else if (flag == "--raw") {
            options.raw = true;
        } else if (flag == "--json") {
            options.json = true;
        } else {
            usage("unknown option " + flag);
        }
    }
    // Checked after the loop, so flags may come in any order.
    if (options.model.empty() || !options.prompt)
        usage("--model and a prompt are required");
    return options;
}

std::string jsonList(const std::vector<int>& ids)
{
    // An empty list gives "[]".
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i)
            out += ',';
        out += std::to_string(ids[i]);
    }
    return out + "]";
}
} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    // Set after parsing, so usage errors print before any logging is configured.
    engines::setLog(engines::warningsToStandardError("mirvel-llm"));
    try {
        using Clock = std::chrono::steady_clock;
        const auto loadStart = Clock::now();
        const std::shared_ptr<llm::Model> model = llm::Model::load(options.model, options.threads);
        const auto loaded = Clock::now();

        std::string text = *options.prompt;
        // Without --raw, the prompt becomes a user message, preceded by the system message when
        // one is given, and the rendered chat is what gets tokenized.
        if (!options.raw) {
            std::vector<llm::ChatMessage> messages;
            if (options.system)
                messages.push_back({llm::ChatMessage::Role::system, *options.system});
            messages.push_back({llm::ChatMessage::Role::user, text});
            text = llm::renderChat(messages);
        }
        const std::vector<int> prompt = model->tokenizer().encode(text);

        llm::GenerationSettings settings;
        settings.maxTokens = options.maxTokens;
        std::optional<Clock::time_point> firstToken;
        const auto start = Clock::now();
        const std::vector<int> generated = model->generate(prompt, settings, [&](int token) {
            // The first streamed token's time splits the run: from start to it counts as prefill,
            // and from it to end counts as decode.
            if (!firstToken)
                firstToken = Clock::now();
            if (!options.json) {
                // Each token's raw bytes print as they arrive, so a character split across tokens
                // appears whole only after its last byte. Flushing shows each piece at once.
                std::cout << model->tokenizer().bytesOf(token);
                std::cout.flush();
            }
        });
        const auto end = Clock::now();

        // With no generated token, firstToken stays empty and prefill is timed up to end.
        const double seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); }(start, firstToken.value_or(end));
        const double prefillRate = double(prompt.size()) / seconds;
        const double decodeSeconds = std::chrono::duration<double>(end - firstToken.value_or(end)).count();
        // The first token comes out of prefill, so the decode rate divides the remaining tokens by
        // the decode time. For example, 11 tokens with 2 s after the first gives 5 tok/s. With one
        // token or none, the rate is reported as 0.
        const double decodeRate = generated.size() > 1 ? double(generated.size() - 1) / decodeSeconds : 0.0;
        if (options.json) {
            std::cout << "{\"prompt_tokens\":" << jsonList(prompt) << ",\"generated_tokens\":" << jsonList(generated)
                      << ",\"text\":" << jsonString(model->tokenizer().decode(generated))
                      << ",\"load_seconds\":" << std::chrono::duration<double>(loaded - loadStart).count()
                      << ",\"prefill_tokens_per_second\":" << prefillRate
                      << ",\"decode_tokens_per_second\":" << decodeRate << ",\"threads\":" << model->threads()
                      << ",\"kernels\":" << jsonString(model->kernelName()) << "}\n";
        } else {
            // Ends the streamed text's line. The statistics go to standard error, so standard
            // output holds only the answer.
            std::cout << "\n";
            std::cerr << prompt.size() << " prompt tokens at " << prefillRate << " tok/s, " << generated.size()
                      << " generated at " << decodeRate << " tok/s (" << model->kernelName() << ", "
                      << model->threads() << " threads)\n";
        }
    } catch (const std::exception& error) {
        // Any std::exception from loading, tokenizing or generating ends the run here with status
        // 1.
        std::cerr << "mirvel-llm: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
