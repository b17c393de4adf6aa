/*
 * Builds a loaded model and runs generations and chat turns on it. Loading fills Model::Loaded
 * once; each generation then goes through a Generator over that shared state. A chat session
 * renders its whole conversation each turn, streams the reply in whole UTF-8 characters, and keeps
 * the turn only once generation returns.
 */
#include "engines/llm/LlmModel.h"

#include "engines/llm/ChatTemplate.h"
#include "engines/llm/Generator.h"
#include "engines/llm/LoadedModel.h"

#include <algorithm>

namespace llm {
namespace {
// How many leading bytes of `text` form whole UTF-8 characters; a character cut
// short at the end waits for the next token.
std::size_t wholeCharacters(std::string_view text)
{
    // Example: "é" is C3 A9; text ending in C3 alone gives a lead whose length 2 exceeds the one
    // byte left, so end drops to size - 1. If the last four bytes are all continuation bytes, end
    // stays at size.
    std::size_t end = text.size();
    for (std::size_t back = 1; back <= std::min<std::size_t>(4, text.size()); ++back) {
        const auto byte = std::uint8_t(text[text.size() - back]);
        if ((byte & 0xc0) == 0x80)
            continue; // continuation byte: look further back for the lead
        const std::size_t length = byte < 0x80 ? 1 : byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
        if (length > back)
            end = text.size() - back;
        break;
    }
    return end;
}
} // namespace

// Members are built in the order LoadedModel.h declares them: kernels and pool must exist before
// tiles, which is built only when the chosen set reads tiles. checkedKernels runs before any
// kernel touches the weights.
Model::Loaded::Loaded(const std::filesystem::path& folder, int threadCount, std::stop_token stop)
    : config(readConfig(folder / "config.json"))
    , tokenizer(folder / "tokenizer.json")
    , weights(loadWeights(folder, config, stop))
    , kernels(checkedKernels())
    , pool(engines::threadsToUse(threadCount))
    , tiles(kernels.tiled ? TiledWeights(weights, pool, stop) : TiledWeights())
    , transformer(config, weights, kernels, pool)
{
    // Stop tokens are the config's end ids plus each chat marker the tokenizer knows; a negative
    // id means the marker is absent and is skipped.
    stopTokens = config.eosTokenIds;
    for (const char* name : {"<|im_end|>", "<|endoftext|>"}) {
        const int id = tokenizer.addedTokenId(name);
        if (id >= 0)
            stopTokens.push_back(id);
    }
}

Model::Model(std::unique_ptr<Loaded> loaded)
    : m_loaded(std::move(loaded))
{
}

Model::~Model() = default;

std::shared_ptr<Model> Model::load(const std::filesystem::path& folder, int threads, std::stop_token stop)
{
    if (!std::filesystem::is_directory(folder))
        throw LlmError("The model folder " + folder.string() + " does not exist.");
    // The constructor is private, so make_shared cannot reach it; the shared_ptr takes a plain
    // new.
    return std::shared_ptr<Model>(new Model(std::make_unique<Loaded>(folder, threads, stop)));
}

const Tokenizer& Model::tokenizer() const
{
    return m_loaded->tokenizer;
}

const ModelConfig& Model::config() const
{
    return m_loaded->config;
}

const char* Model::kernelName() const
{
    return m_loaded->kernels.name;
}

int Model::threads() const
{
    return m_loaded->pool.size();
}

std::vector<int> Model::generate(const std::vector<int>& prompt, const GenerationSettings& settings,
                                 const TokenCallback& onToken, std::stop_token stop)
{
    // A fresh Generator per call, so nothing carries over between calls.
    Generator generator(*this);
    return generator.generate(prompt, settings, onToken, stop);
}

std::vector<float> Model::logitsAfter(const std::vector<int>& prompt)
{
    Generator generator(*this);
    return generator.prefill(prompt, 1, GenerationSettings{}.prefillStepSize, {});
}

ChatSession::ChatSession(std::shared_ptr<Model> model, std::string instructions, GenerationSettings settings)
    : m_model(std::move(model))
    , m_settings(settings)
    , m_generator(std::make_unique<Generator>(*m_model))
{
    if (!instructions.empty())
        m_messages.push_back({ChatMessage::Role::system, std::move(instructions)});
}

ChatSession::~ChatSession() = default;

std::string ChatSession::respond(const std::string& prompt, const TextCallback& onText, std::stop_token stop)
{
    // Works on a copy: m_messages changes only after generate returns, so a throw leaves the
    // conversation as it was.
    std::vector<ChatMessage> messages = m_messages;
    messages.push_back({ChatMessage::Role::user, prompt});
    const std::vector<int> tokens = m_model->tokenizer().encode(renderChat(messages), stop);

    std::string reply;
    // A negative maxTokens reserves nothing.
    reply.reserve(std::size_t(std::max(0, m_settings.maxTokens)) * 8); // the token loop should not reallocate
    std::size_t shown = 0;
    const Tokenizer& tokenizer = m_model->tokenizer();
    // Bytes accumulate in reply; only the complete-character prefix past `shown` goes to onText.
    auto onToken = [&](int token) {
        reply += tokenizer.bytesOf(token);
        const std::size_t whole = wholeCharacters(reply);
        if (onText && whole > shown) {
            onText(std::string_view(reply).substr(shown, whole - shown));
            shown = whole;
        }
    };
    m_generator->generate(tokens, m_settings, onToken, stop);
    // Flushes any trailing bytes still held back, such as a character the last token left cut
    // short.
    if (onText && shown < reply.size())
        onText(std::string_view(reply).substr(shown));

    messages.push_back({ChatMessage::Role::assistant, reply});
    m_messages = std::move(messages);
    return reply;
}

} // namespace llm
