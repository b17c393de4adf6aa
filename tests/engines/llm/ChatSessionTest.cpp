// Chat sessions on a tiny model: the reply is the model's greedy continuation of
// the chat prompt, sessions share one model across threads, and cancelling or
// continuing a conversation keeps it consistent.
#include "TinyModels.h"

#include "engines/llm/ChatTemplate.h"
#include "engines/llm/LlmModel.h"
#include "engines/llm/Tokenizer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
using Role = llm::ChatMessage::Role;

class ChatSessionTest : public ::testing::Test {
protected:
    // The model is loaded once for the suite through a heap-held shared_ptr that TearDownTestSuite
    // deletes; every test and thread shares it.
    static void SetUpTestSuite() { model = new std::shared_ptr<llm::Model>(llm::Model::load(TinyModels::write(true, 5), 3)); }
    static void TearDownTestSuite() { delete model; }

    static llm::GenerationSettings settings(int maxTokens)
    {
        llm::GenerationSettings s;
        s.maxTokens = maxTokens;
        return s;
    }
    // The expected reply: render the messages with the chat template, encode them, generate
    // greedily under the same token limit and decode.
    static std::string greedyReply(const std::vector<llm::ChatMessage>& messages, int maxTokens)
    {
        const auto& m = **model;
        return m.tokenizer().decode((*model)->generate(m.tokenizer().encode(llm::renderChat(messages)), settings(maxTokens)));
    }

    static inline std::shared_ptr<llm::Model>* model = nullptr;
};

TEST_F(ChatSessionTest, RepliesWithTheGreedyContinuationOfTheChatPrompt)
{
    llm::ChatSession session(*model, "Be brief.", settings(9));
    std::string streamed;
    const std::string reply = session.respond("hello world", [&](std::string_view piece) { streamed += piece; });
    // The system prompt comes first as a system message, then the user's text.
    EXPECT_EQ(reply, greedyReply({{Role::system, "Be brief."}, {Role::user, "hello world"}}, 9));
    EXPECT_EQ(streamed, reply);
    EXPECT_FALSE(reply.empty());
}

TEST_F(ChatSessionTest, ASecondTurnContinuesTheConversation)
{
    // With an empty system prompt the expected history holds no system message, and the first
    // reply comes back as the assistant's turn.
    llm::ChatSession session(*model, "", settings(6));
    const std::string first = session.respond("hello");
    const std::string second = session.respond("world");
    EXPECT_EQ(second, greedyReply({{Role::user, "hello"}, {Role::assistant, first}, {Role::user, "world"}}, 6));
}

TEST_F(ChatSessionTest, SessionsOnSeveralThreadsShareOneModel)
{
    const std::vector<std::string> prompts{"hello", "world", "he said hello", "the world"};
    std::vector<std::string> alone;
    for (const std::string& prompt : prompts)
        alone.push_back(llm::ChatSession(*model, "S", settings(8)).respond(prompt));

    // Each thread writes only its own slot of together, so the threads need no lock; equal results
    // show that sharing the model changes no reply.
    std::vector<std::string> together(prompts.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < prompts.size(); ++i)
        threads.emplace_back([&, i] { together[i] = llm::ChatSession(*model, "S", settings(8)).respond(prompts[i]); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(together, alone);
}

TEST_F(ChatSessionTest, ACancelledTurnLeavesTheSessionAsItWas)
{
    llm::ChatSession session(*model, "S", settings(20));
    std::stop_source stop;
    int pieces = 0;
    // The callback asks to stop on the third streamed piece, and respond must then throw
    // GenerationCancelled.
    EXPECT_THROW(session.respond("hello", [&](std::string_view) {
        if (++pieces == 3)
            stop.request_stop();
    }, stop.get_token()), llm::GenerationCancelled);
    // A fresh session's reply to world is the yardstick: it matches only if the cancelled hello
    // left nothing in the history.
    EXPECT_EQ(session.respond("world"), llm::ChatSession(*model, "S", settings(20)).respond("world"));
}
} // namespace
