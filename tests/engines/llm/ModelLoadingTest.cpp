// Damaged or unsupported model folders fail with a readable LlmError, never a
// crash; a stopped load ends as cancelled.
#include "TinyModels.h"

#include "engines/llm/LlmModel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <stop_token>

namespace {
namespace fs = std::filesystem;

// Reads in binary, so that byte positions match the file exactly, including the safetensors header
// and data.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Only the first match is replaced. If the text is absent, the ASSERT returns from this helper
// alone and the copy stays undamaged; that case then also fails at load.
void replaceIn(const fs::path& path, const std::string& from, const std::string& to)
{
    std::string text = readText(path);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    writeText(path, text.replace(at, from.size(), to));
}

// One damage case: name labels failures, apply alters a copied folder, and message is a substring
// the LlmError text must contain.
struct Damage {
    const char* name;
    std::function<void(const fs::path&)> apply;
    const char* message;
};

TEST(ModelLoadingTest, DamagedFoldersFailWithTheirReason)
{
    // Written once; every case works on its own copy, so the damage never accumulates.
    const fs::path original = TinyModels::write(true);
    const fs::path weights = "model.safetensors";
    const Damage cases[] = {
        {"no config", [](const fs::path& f) { fs::remove(f / "config.json"); }, "no readable config.json"},
        {"another architecture", [](const fs::path& f) { replaceIn(f / "config.json", "\"qwen3\"", "\"llama\""); },
         "does not describe a Qwen3 model"},
        {"8-bit weights", [](const fs::path& f) { replaceIn(f / "config.json", "\"bits\": 4", "\"bits\": 8"); },
         "only 4-bit weights in groups of 64"},
        {"unquantized", [](const fs::path& f) { replaceIn(f / "config.json", "\"quantization\"", "\"quantisation\""); },
         "not quantized"},
        {"config shape differs from the weights",
         [](const fs::path& f) { replaceIn(f / "config.json", "\"intermediate_size\": 320", "\"intermediate_size\": 384"); },
         "has an unexpected shape"},
        {"head sizes whose product overflows",
         [](const fs::path& f) {
             // With 16777216 (2^24) heads of 2^24 values each, the product is 2^48, which does not
             // fit in 32 bits.
             replaceIn(f / "config.json", "\"num_attention_heads\": 4", "\"num_attention_heads\": 16777216");
             replaceIn(f / "config.json", "\"head_dim\": 64", "\"head_dim\": 16777216");
         },
         "heads times the head size is too large"},
        {"a key-value cache beyond any memory",
         [](const fs::path& f) {
             // With 2^24 layers and 2^24 positions, the cache size scales with both, so it must be
             // refused before any allocation.
             replaceIn(f / "config.json", "\"num_hidden_layers\": 2", "\"num_hidden_layers\": 16777216");
             replaceIn(f / "config.json", "\"max_position_embeddings\": 256", "\"max_position_embeddings\": 16777216");
         },
         "key-value cache it asks for is too large"},
        {"untied without lm_head",
         [](const fs::path& f) { replaceIn(f / "config.json", "\"tie_word_embeddings\": true", "\"tie_word_embeddings\": false"); },
         "lm_head.weight is missing"},
        {"no weights", [&](const fs::path& f) { fs::remove(f / weights); }, "no model.safetensors"},
        {"empty weights", [&](const fs::path& f) { writeText(f / weights, ""); }, "too short to hold a header"},
        {"truncated weights",
         [&](const fs::path& f) {
             // Halving the file keeps the header but cuts off data that the header's offsets point
             // into.
             const std::string bytes = readText(f / weights);
             writeText(f / weights, bytes.substr(0, bytes.size() / 2));
         },
         "lies outside the file"},
        {"header length beyond the file",
         [&](const fs::path& f) {
             std::string bytes = readText(f / weights);
             // A safetensors file opens with an 8-byte little-endian header length. Setting byte 6
             // to 0x7f makes that length around 2^54, far past the file's end.
             bytes[6] = '\x7f';
             writeText(f / weights, bytes);
         },
         "header length is out of range"},
        {"header not JSON",
         [&](const fs::path& f) {
             std::string bytes = readText(f / weights);
             // Byte 8 is the first byte of the JSON header; putting '[' there leaves JSON that no
             // longer parses.
             bytes[8] = '[';
             writeText(f / weights, bytes);
         },
         "header is not valid JSON"},
        {"shape whose element count wraps around",
         [&](const fs::path& f) {
             // The two dimensions of 2^40 multiply to 2^80 elements, which wraps a 64-bit count,
             // while the empty data offsets would otherwise pass.
             const std::string header =
                 R"({"model.norm.weight":{"dtype":"BF16","shape":[1099511627776,1099511627776],"data_offsets":[0,0]}})";
             std::string bytes(8, '\0');
             // This header is shorter than 256 bytes, so its length fits in the low byte and the
             // other seven stay zero.
             bytes[0] = char(header.size());
             writeText(f / weights, bytes + header);
         },
         "has an invalid shape"},
        {"unknown dtype", [&](const fs::path& f) { replaceIn(f / weights, "\"BF16\"", "\"Q4XX\""); }, "unknown type Q4XX"},
        {"scales in another type", [&](const fs::path& f) { replaceIn(f / weights, "\"BF16\"", "\"I16\" "); },
         "scales and biases as I16"},
        {"index naming a file outside the folder",
         [](const fs::path& f) {
             // The weight map names a file two levels up, outside the model folder.
             writeText(f / "model.safetensors.index.json",
                       R"({"metadata": {}, "weight_map": {"model.norm.weight": "../../model.safetensors"}})");
         },
         "names an invalid file"},
        {"no tokenizer", [](const fs::path& f) { fs::remove(f / "tokenizer.json"); }, "no readable tokenizer.json"},
        {"tokenizer not BPE", [](const fs::path& f) { replaceIn(f / "tokenizer.json", "\"BPE\"", "\"Unigram\""); },
         "does not describe a BPE model"},
    };
    for (const Damage& damage : cases) {
        // The pointer difference gives the case's index, so each copy gets its own folder name.
        const fs::path folder = original.string() + "-" + std::to_string(&damage - cases);
        fs::copy(original, folder);
        damage.apply(folder);
        try {
            llm::Model::load(folder, 2);
            ADD_FAILURE() << damage.name << ": loaded";
        } catch (const llm::LlmError& error) {
            EXPECT_NE(std::string(error.what()).find(damage.message), std::string::npos)
                << damage.name << ": " << error.what();
        }
    }
    // A folder that does not exist fails the same way, with the load's default arguments.
    EXPECT_THROW(llm::Model::load(original.string() + "-missing"), llm::LlmError);
}

TEST(ModelLoadingTest, AStopEndsTheLoadAsCancelled)
{
    // The stop is requested before the load starts, so the load must end as GenerationCancelled
    // rather than with an LlmError.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(llm::Model::load(TinyModels::write(true), 2, stop.get_token()), llm::GenerationCancelled);
}
} // namespace
