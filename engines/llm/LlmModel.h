#pragma once

// The local Qwen3 runtime: load a 4-bit model folder once, then answer chat
// turns from any number of sessions on any threads.

#include "engines/llm/LlmError.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace llm {

class Tokenizer;
struct ModelConfig;
struct ChatMessage;
class Generator;

struct GenerationSettings {
    int maxTokens = 512;
    float temperature = 0.0f;       // 0 always takes the most likely token
    float topP = 1.0f;
    float repetitionPenalty = 1.0f; // 1 leaves the logits alone
    int repetitionContextSize = 20;
    int prefillStepSize = 512;
    std::uint64_t seed = 0;
};

// Receives each new piece of a reply's text as it is generated, in whole UTF-8 characters.
using TextCallback = std::function<void(std::string_view piece)>;
// Receives each generated token id.
using TokenCallback = std::function<void(int token)>;

// A loaded model: its mapped weights, tokenizer and worker threads. Shared by
// reference (shared_ptr) among sessions; every method may be called from any
// thread. Generations on one model take turns one forward pass at a time (a
// prefill block or one decoded token), so two sessions progress together, each
// at a share of the speed; the weights are never copied.
class Model {
public:
    // Reads config.json, tokenizer.json and the safetensors weights of `folder`.
    // threads 0 uses every core. Throws LlmError with a readable reason when a
    // file is missing, malformed or describes a model this runtime cannot run,
    // GenerationCancelled once `stop` is requested (checked between tensors).
    static std::shared_ptr<Model> load(const std::filesystem::path& folder, int threads = 0, std::stop_token stop = {});
    ~Model();

    const Tokenizer& tokenizer() const;
    const ModelConfig& config() const;
    const char* kernelName() const;
    int threads() const;

    // Generates from `prompt` token ids until a stop token or settings.maxTokens;
    // returns the generated ids without the stop token. Throws GenerationCancelled
    // when `stop` is requested, LlmError when the prompt does not fit the context.
    std::vector<int> generate(const std::vector<int>& prompt, const GenerationSettings& settings,
                              const TokenCallback& onToken = {}, std::stop_token stop = {});

    // The logits after `prompt`, for checking the runtime against a reference.
    std::vector<float> logitsAfter(const std::vector<int>& prompt);

private:
    friend class Generator;
    struct Loaded;
    explicit Model(std::unique_ptr<Loaded> loaded);
    std::unique_ptr<Loaded> m_loaded;
};

// One conversation with fixed instructions (the system message). respond() sends
// a user message and returns the assistant's whole reply, reasoning block
// included, as the model wrote it. The session keeps the conversation, so a
// second respond() continues it, reusing the keys and values already computed.
// A session is used by one thread at a time; several sessions may share a model.
class ChatSession {
public:
    ChatSession(std::shared_ptr<Model> model, std::string instructions, GenerationSettings settings = {});
    ~ChatSession();
    ChatSession(const ChatSession&) = delete;
    ChatSession& operator=(const ChatSession&) = delete;

    // Throws GenerationCancelled when `stop` is requested (the turn is then
    // forgotten), LlmError when the conversation no longer fits the context.
    std::string respond(const std::string& prompt, const TextCallback& onText = {}, std::stop_token stop = {});

private:
    std::shared_ptr<Model> m_model;
    GenerationSettings m_settings;
    std::vector<ChatMessage> m_messages;
    std::unique_ptr<Generator> m_generator;
};

} // namespace llm
