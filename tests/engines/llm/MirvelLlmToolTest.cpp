// The mirvel-llm command: its JSON names the prompt's ids (chat template or raw)
// and the greedy continuation the library gives; misuse fails with a status.
#include "TinyModels.h"

#include "engines/llm/ChatTemplate.h"
#include "engines/llm/LlmModel.h"
#include "engines/llm/Tokenizer.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdlib>
#include <sys/wait.h>

namespace {
// Turns a JSON array of integers into ids, so that the tool's output can be compared directly with
// the tokenizer's and the model's own id vectors.
std::vector<int> ids(simdjson::dom::element list)
{
    std::vector<int> out;
    for (auto id : list.get_array())
        out.push_back(int(id.get_int64()));
    return out;
}

TEST(MirvelLlmToolTest, PrintsThePromptAndTheGreedyReplyAsJson)
{
    const auto folder = TinyModels::write(true, 21);
    // The same folder is loaded in-process, so that the library's own encoding and generation give
    // the expected ids for each case.
    const auto model = llm::Model::load(folder, 2);
    // The folder path is single-quoted for the shell. The limit of 7 matches settings.maxTokens
    // below, so the tool and the library stop at the same length.
    const std::string tool = std::string(MIRVEL_LLM_TOOL) + " --model '" + folder.string() + "' --json --max-tokens 7";
    using Role = llm::ChatMessage::Role;
    struct Case {
        std::string arguments;
        std::string promptText;
    } cases[] = {
        {" --system 'Be brief' --prompt 'hello world'",
         llm::renderChat({{Role::system, "Be brief"}, {Role::user, "hello world"}})},
        {" --raw --prompt 'hello world'", "hello world"},
    };
    // For the chat case, the expected prompt is the library's rendered chat template. With --raw,
    // the text is encoded as it stands.
    for (const Case& c : cases) {
        const std::string output = TinyModels::run(tool + c.arguments);
        simdjson::dom::parser parser;
        simdjson::padded_string padded(output);
        simdjson::dom::element root;
        // Output that does not parse stops this test and prints the output, since the field
        // lookups below need a parsed root.
        ASSERT_EQ(parser.parse(padded).get(root), simdjson::SUCCESS) << output;
        const std::vector<int> prompt = model->tokenizer().encode(c.promptText);
        EXPECT_EQ(ids(root["prompt_tokens"]), prompt) << c.arguments;
        llm::GenerationSettings settings;
        settings.maxTokens = 7;
        EXPECT_EQ(ids(root["generated_tokens"]), model->generate(prompt, settings)) << c.arguments;
    }
}

TEST(MirvelLlmToolTest, MisuseAndMissingModelsFail)
{
    // Running without --model is misuse and exits with 2. A folder that cannot be loaded exits
    // with 1. Stderr is discarded so the messages do not clutter the test log.
    EXPECT_EQ(WEXITSTATUS(std::system((std::string(MIRVEL_LLM_TOOL) + " --prompt x 2>/dev/null").c_str())), 2);
    EXPECT_EQ(WEXITSTATUS(std::system((std::string(MIRVEL_LLM_TOOL) + " --model /nonexistent --prompt x 2>/dev/null").c_str())), 1);
}
} // namespace
