#include "platform/SecretStore.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

// These run against the private secret service of scripts/test-services.sh.
namespace {
class SecretStoreTest : public ::testing::Test {
protected:
    void TearDown() override { SecretStore::remove(service, account); }

    const QString service = QStringLiteral("com.mirvel.test");
    // Each test has an account of its own, so tests may run side by side.
    const QString account = QUuid::createUuid().toString(QUuid::WithoutBraces);
};
}

TEST_F(SecretStoreTest, StoresReplacesAndRemovesBytesAsGiven)
{
    EXPECT_FALSE(SecretStore::read(service, account).has_value());

    const QByteArray binary("\x00\xff\xfe key \n", 9);
    ASSERT_TRUE(SecretStore::write(service, account, binary));
    EXPECT_EQ(SecretStore::read(service, account), binary);

    ASSERT_TRUE(SecretStore::write(service, account, QByteArray()));
    EXPECT_EQ(SecretStore::read(service, account), QByteArray());

    ASSERT_TRUE(SecretStore::write(service, account, "second"));
    EXPECT_EQ(SecretStore::read(service, account), QByteArray("second"));

    EXPECT_TRUE(SecretStore::remove(service, account));
    EXPECT_FALSE(SecretStore::read(service, account).has_value());
    EXPECT_FALSE(SecretStore::remove(service, account));
}

TEST_F(SecretStoreTest, ItemsAreAddressedByServiceAndAccountTogether)
{
    const QString otherService = QStringLiteral("com.mirvel.test.other");
    const QString otherAccount = account + QStringLiteral("-other");
    ASSERT_TRUE(SecretStore::write(service, account, "mine"));
    ASSERT_TRUE(SecretStore::write(otherService, account, "other service"));

    EXPECT_EQ(SecretStore::read(service, account), QByteArray("mine"));
    EXPECT_EQ(SecretStore::read(otherService, account), QByteArray("other service"));
    EXPECT_FALSE(SecretStore::read(service, otherAccount).has_value());

    EXPECT_TRUE(SecretStore::remove(otherService, account));
    EXPECT_EQ(SecretStore::read(service, account), QByteArray("mine"));
}

TEST_F(SecretStoreTest, TheTestSessionHasASecretService)
{
    EXPECT_TRUE(SecretStore::serviceAvailable());
}

// A session bus on which no secret service runs or can be started: a write fails,
// and the store says no service is there (so the views do not ask to try again).
TEST(SecretStoreWithoutServiceTest, WritesFailAndNoServiceIsAvailable)
{
    const QTemporaryDir folder;
    QFile config(folder.filePath(QStringLiteral("bus.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(R"(<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*"/><allow own="*"/></policy>
</busconfig>)")
                     .arg(folder.path())
                     .toUtf8());
    config.close();
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
               QStringLiteral("--print-address")});
    ASSERT_TRUE(bus.waitForReadyRead(5000));
    // The first use of the session bus in this process (ctest runs each test in a
    // process of its own): the store talks to this bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());

    EXPECT_FALSE(SecretStore::serviceAvailable());
    EXPECT_FALSE(SecretStore::write(QStringLiteral("com.mirvel.test"), QStringLiteral("no-service"), "key"));
    bus.kill();
    bus.waitForFinished();
}
