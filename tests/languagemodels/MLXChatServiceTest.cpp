/*
 * Tests the local Qwen3 chat service in three ways. It checks that think blocks are removed from
 * replies and that the prompt ends by switching thinking off. It also sends a real question to a
 * tiny model copied into a folder the manager searches. That last test depends on the manager
 * loading the model and on the service passing the runtime's error through as an llm::LlmError.
 */
#include "languagemodels/MLXChatService.h"

#include "TinyModels.h"
#include "engines/llm/LlmError.h"
#include "languagemodels/MLXModelManager.h"
#include "languagemodels/ThinkBlocks.h"
#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "support/PrivateSettingsStore.h"
#include "support/TaskOutcome.h"
#include "support/TestFolders.h"

#include <QDir>

#include <gtest/gtest.h>

#include <filesystem>

TEST(MLXChatService, ThinkBlocksAreRemovedFromReplies)
{
    // A closed block and the blank lines after it go, and an unclosed block takes the rest of the
    // reply. Whitespace-only text becomes empty, and each of several blocks goes. Matching is
    // case-sensitive, so upper-case tags stay.
    const struct {
        const char* reply;
        const char* expected;
    } cases[] = {
        {"<think>\nweighing it\n</think>\n\nThe budget is 40k.", "The budget is 40k."},
        {"<think>still thinking and never done", ""},
        {" \n\t ", ""},
        {"A <think>x</think>B<think>y</think> C", "A B C"},
        {"<THINK>kept</THINK>", "<THINK>kept</THINK>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stripThinkBlocks(QString::fromUtf8(c.reply)), QString::fromUtf8(c.expected)) << c.reply;
}

TEST(MLXChatService, PromptEndsWithTheThinkingSwitch)
{
    // Only the ending is checked: the question, a blank line, then the no_think switch.
    EXPECT_TRUE(MLXChatService::prompt(QStringLiteral("T"), {}, QStringLiteral("Who decided?"))
                    .endsWith(QStringLiteral("Who decided?\n\n/no_think")));
}

// A question reaches a tiny random Qwen3 model installed where the manager
// looks. Its 256-token context cannot hold the chat instructions, so the
// runtime's own error must come back unchanged, after the model was loaded.
TEST(MLXChatService, AsksTheManagersLoadedModelAndPassesItsErrorsOn)
{
    // The last candidate folder is cleared before the copy, so a model left there by an earlier
    // run cannot hide a failed copy.
    const QString installed =
        MLXModelManager::candidateFoldersIn(TestSupport::folders(), repositoryID(MLXQwenVariant::qwen3_4B)).last();
    QDir(installed).removeRecursively();
    std::filesystem::create_directories(installed.toStdString());
    // Copies every entry that TinyModels writes, recursing into subfolders, into the candidate
    // folder.
    for (const auto& entry : std::filesystem::directory_iterator(TinyModels::write(true)))
        std::filesystem::copy(entry.path(), std::filesystem::path(installed.toStdString()) / entry.path().filename(),
                              std::filesystem::copy_options::recursive);
    HttpClient http;
    const PrivateSettingsStore settings;
    ModelHubClient hub(http, settings);
    MLXModelManager manager(hub, TestSupport::folders());
    MLXLocalChatModels models(manager);
    ASSERT_TRUE(models.isDownloaded(MLXQwenVariant::qwen3_4B));

    const auto outcome = outcomeOf(models.makeChatService(MLXQwenVariant::qwen3_4B)
                                       ->answer(QStringLiteral("Ana: we ship Friday."), {}, QStringLiteral("When?")));
    // Only the error type is checked, because the message is whatever the runtime reports.
    ASSERT_TRUE(outcome.errorAs<llm::LlmError>());
    EXPECT_TRUE(manager.isLoaded(MLXQwenVariant::qwen3_4B));
    // Removed again, so later tests that probe the same candidates see no 4B model.
    QDir(installed).removeRecursively();
}
