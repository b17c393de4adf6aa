#include "views/settings/KeyBlock.h"

#include "SettingsTestSupport.h"

#include <QLineEdit>
#include <QPushButton>

namespace {
class KeyBlockTest : public SettingsTabTest {};
}

TEST_F(KeyBlockTest, SaveIsOfferedOnlyForTextBeyondSpacesAndTabs)
{
    const struct {
        const char* text;
        bool offered;
    } cases[] = {{"", false}, {"   ", false}, {"\t \u00a0", false}, {"\n\n", true}, {" sk-1 ", true}};
    KeyBlock block(keys, KeyStore::openAIAccount, QStringLiteral("sk-…"));
    for (const auto& c : cases) {
        block.field()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(block.saveButton()->isEnabled(), c.offered) << c.text;
    }
}

TEST_F(KeyBlockTest, SaveStoresTheTrimmedKeyAndKeepsTheTypedText)
{
    KeyBlock block(keys, KeyStore::anthropicAccount, QStringLiteral("sk-ant-…"));
    block.field()->setText(QStringLiteral("  sk-ant-abc \n"));
    block.save();
    EXPECT_EQ(keys.read(KeyStore::anthropicAccount), QStringLiteral("sk-ant-abc"));
    EXPECT_TRUE(keys.hasAnthropic());
    EXPECT_EQ(block.field()->text(), QStringLiteral("  sk-ant-abc \n"));
    EXPECT_EQ(block.feedback(), QStringLiteral("Saved."));

    // Line breaks alone store nothing and say nothing.
    KeyBlock other(keys, KeyStore::openAIAccount, QStringLiteral("sk-…"));
    other.field()->setText(QStringLiteral("\n\n"));
    other.save();
    EXPECT_EQ(keys.read(KeyStore::openAIAccount), std::nullopt);
    EXPECT_EQ(other.feedback(), QString());
}

TEST_F(KeyBlockTest, FieldStartsWithTheStoredKeyAndClearRemovesIt)
{
    ASSERT_TRUE(keys.write(QStringLiteral("sk-stored"), KeyStore::openAIAccount));
    KeyBlock block(keys, KeyStore::openAIAccount, QStringLiteral("sk-…"));
    EXPECT_EQ(block.field()->text(), QStringLiteral("sk-stored"));
    EXPECT_EQ(block.field()->echoMode(), QLineEdit::Password);

    block.clear();
    EXPECT_EQ(keys.read(KeyStore::openAIAccount), std::nullopt);
    EXPECT_TRUE(block.field()->text().isEmpty());
    EXPECT_EQ(block.feedback(), QStringLiteral("Cleared."));

    // Nothing left to remove still counts as cleared.
    block.field()->setText(QStringLiteral("typed"));
    block.clear();
    EXPECT_TRUE(block.field()->text().isEmpty());
    EXPECT_EQ(block.feedback(), QStringLiteral("Cleared."));
}

TEST_F(KeyBlockTest, EachBlockShowsOnlyItsOwnOutcome)
{
    KeyBlock openAI(keys, KeyStore::openAIAccount, QStringLiteral("sk-…"));
    KeyBlock anthropic(keys, KeyStore::anthropicAccount, QStringLiteral("sk-ant-…"));
    openAI.field()->setText(QStringLiteral("sk-1"));
    openAI.save();
    anthropic.clear();
    EXPECT_EQ(openAI.feedback(), QStringLiteral("Saved."));
    EXPECT_EQ(anthropic.feedback(), QStringLiteral("Cleared."));
}

// Without a keyring service a key can be neither saved nor removed: each says
// why, and the typed text stays.
TEST_F(KeyBlockTest, WithoutAKeyringServiceSaveAndClearSayWhyAndKeepTheField)
{
    keyring.setAvailable(false);
    KeyBlock block(keys, KeyStore::openAIAccount, QStringLiteral("sk-…"));
    block.field()->setText(QStringLiteral("sk-typed"));
    block.save();
    EXPECT_EQ(block.feedback(), KeyStore::keyringMissingText());
    block.clear();
    EXPECT_EQ(block.field()->text(), QStringLiteral("sk-typed"));
    EXPECT_EQ(block.feedback(), QStringLiteral("Couldn't remove the key; it is still stored in the system keyring."));
}
