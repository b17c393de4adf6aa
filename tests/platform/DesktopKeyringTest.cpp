#include "platform/DesktopKeyring.h"

#include "support/PrivateSessionBus.h"

#include <QUuid>

#include <gtest/gtest.h>

// These run against a keyring of the test process's own.
namespace {
using Outcome = SecretStore::RemoveOutcome;

class DesktopKeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::optional<QString> problem = PrivateSessionBus::startWithKeyring();
        ASSERT_FALSE(problem) << problem->toStdString();
    }
    void TearDown() override { keyring.remove(account); }

    DesktopKeyring keyring{QStringLiteral("com.mirvel.test")};
    // Each test has an account of its own, so tests may run side by side.
    const QString account = QUuid::createUuid().toString(QUuid::WithoutBraces);
};
}

TEST_F(DesktopKeyringTest, StoresReplacesAndRemovesBytesAsGiven)
{
    EXPECT_FALSE(keyring.read(account).has_value());

    const QByteArray binary("\x00\xff\xfe key \n", 9);
    ASSERT_TRUE(keyring.write(account, binary));
    EXPECT_EQ(keyring.read(account), binary);

    ASSERT_TRUE(keyring.write(account, QByteArray()));
    EXPECT_EQ(keyring.read(account), QByteArray());

    ASSERT_TRUE(keyring.write(account, "second"));
    EXPECT_EQ(keyring.read(account), QByteArray("second"));

    EXPECT_EQ(keyring.remove(account), Outcome::removed);
    EXPECT_FALSE(keyring.read(account).has_value());
    EXPECT_EQ(keyring.remove(account), Outcome::notFound);
}

TEST_F(DesktopKeyringTest, ItemsAreAddressedByServiceAndAccountTogether)
{
    DesktopKeyring otherService(QStringLiteral("com.mirvel.test.other"));
    const QString otherAccount = account + QStringLiteral("-other");
    ASSERT_TRUE(keyring.write(account, "mine"));
    ASSERT_TRUE(otherService.write(account, "other service"));

    EXPECT_EQ(keyring.read(account), QByteArray("mine"));
    EXPECT_EQ(otherService.read(account), QByteArray("other service"));
    EXPECT_FALSE(keyring.read(otherAccount).has_value());

    EXPECT_EQ(otherService.remove(account), Outcome::removed);
    EXPECT_EQ(keyring.read(account), QByteArray("mine"));
}

TEST_F(DesktopKeyringTest, TheTestKeyringIsAvailable)
{
    EXPECT_TRUE(keyring.isAvailable());
}

// A session bus on which no secret service runs or can be started: a write and
// a removal fail, and the keyring says it is not there (so the views do not
// ask to try again).
TEST(DesktopKeyringWithoutServiceTest, WritesFailAndNoServiceIsAvailable)
{
    const std::optional<QString> problem = PrivateSessionBus::startWithoutKeyring();
    ASSERT_FALSE(problem) << problem->toStdString();

    DesktopKeyring keyring(QStringLiteral("com.mirvel.test"));
    EXPECT_FALSE(keyring.isAvailable());
    EXPECT_FALSE(keyring.write(QStringLiteral("no-service"), "key"));
    EXPECT_EQ(keyring.remove(QStringLiteral("no-service")), Outcome::failed);
    EXPECT_FALSE(keyring.read(QStringLiteral("no-service")).has_value());
}
