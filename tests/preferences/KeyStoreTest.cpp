#include "library/KeyStore.h"

#include "platform/DesktopKeyring.h"
#include "support/PrivateSessionBus.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

// These run against a keyring of the test process's own, under a service name of the tests.
namespace {
class KeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(busProblem) << busProblem->toStdString();
        removeAll();
    }
    void TearDown() override { removeAll(); }

    void removeAll()
    {
        keys.deleteKey(account);
        keys.deleteKey(KeyStore::openAIAccount);
        keys.deleteKey(KeyStore::anthropicAccount);
    }

    // Before the store, which reads the keys as it is made.
    const std::optional<QString> busProblem = PrivateSessionBus::startWithKeyring();
    DesktopKeyring keyring{QStringLiteral("com.mirvel.test")};
    KeyStore keys{keyring};
    // An account of this test's own for the operations that take any account.
    const QString account = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
};

// Runs one key-store operation in a child process that finds no secret service
// on its session bus, with a private home, and returns what it printed.
QString runWithoutSecretService(const QStringList& arguments, const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    environment.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
        environment.insert(QString::fromLatin1(name), home + u'/' + QString::fromLatin1(name));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(KEY_STORE_PROBE), arguments);
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("probe failed: ") + QString::fromUtf8(probe.readAllStandardError());
    return QString::fromUtf8(probe.readAllStandardOutput());
}
}

// Each write replaces the key before it; the text comes back exactly, never trimmed.
TEST_F(KeyStoreTest, KeysReadBackExactlyAsWritten)
{
    const QString written[] = {
        QStringLiteral("sk-proj-abc123"),
        QStringLiteral("  sk-ant-api03-xyz \t\n"),
        QString(),
        QStringLiteral("clé-ключ-😀"),
        QStringLiteral("\uFEFFkey-after-a-byte-order-mark"),
        QString::fromUtf8("nul\0inside", 10),
    };
    for (const QString& key : written) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(keys.write(key, account));
        EXPECT_EQ(keys.read(account), key);
    }
    EXPECT_TRUE(keys.deleteKey(account));
    EXPECT_FALSE(keys.read(account).has_value());
    EXPECT_FALSE(keys.deleteKey(account));
}

TEST_F(KeyStoreTest, BytesThatAreNotUtf8ReadAsAbsent)
{
    const QByteArray invalid[] = {
        QByteArray("\xff"),
        QByteArray("sk-\xc3\x28"),  // a lead byte without its continuation
        QByteArray("\xc0\x80"),      // an overlong encoding
        QByteArray("\xed\xa0\x80"),  // a surrogate half
        QByteArray("sk-abc\xe2\x82"), // cut off at the end
    };
    for (const QByteArray& bytes : invalid) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        ASSERT_TRUE(keyring.write(account, bytes));
        EXPECT_FALSE(keys.read(account).has_value());
    }
}

TEST_F(KeyStoreTest, FlagsChangeOnlyOnRefresh)
{
    KeyStore store(keyring);
    EXPECT_FALSE(store.hasOpenAI());
    EXPECT_FALSE(store.hasAnthropic());

    ASSERT_TRUE(store.write(QStringLiteral("sk-openai"), KeyStore::openAIAccount));
    EXPECT_FALSE(store.hasOpenAI());
    store.refresh();
    EXPECT_TRUE(store.hasOpenAI());
    EXPECT_FALSE(store.hasAnthropic());

    // An empty key and one that is not UTF-8 count as no key.
    ASSERT_TRUE(store.write(QString(), KeyStore::anthropicAccount));
    store.refresh();
    EXPECT_FALSE(store.hasAnthropic());
    ASSERT_TRUE(keyring.write(KeyStore::anthropicAccount, "\xff\xfe"));
    store.refresh();
    EXPECT_FALSE(store.hasAnthropic());
    ASSERT_TRUE(store.write(QStringLiteral(" "), KeyStore::anthropicAccount));
    store.refresh();
    EXPECT_TRUE(store.hasAnthropic());

    ASSERT_TRUE(store.deleteKey(KeyStore::openAIAccount));
    EXPECT_FALSE(store.deleteKey(KeyStore::openAIAccount));
    EXPECT_TRUE(store.hasOpenAI());
    store.refresh();
    EXPECT_FALSE(store.hasOpenAI());

    // A new store reads both keys as it is made.
    const KeyStore fresh(keyring);
    EXPECT_FALSE(fresh.hasOpenAI());
    EXPECT_TRUE(fresh.hasAnthropic());
}

TEST_F(KeyStoreTest, RefreshAnnouncesBothFlagsEveryTime)
{
    ASSERT_TRUE(keys.write(QStringLiteral("sk-openai"), KeyStore::openAIAccount));
    KeyStore store(keyring);
    QStringList announced;
    QObject::connect(&store, &KeyStore::hasOpenAIChanged, [&] { announced.append(QStringLiteral("openai")); });
    QObject::connect(&store, &KeyStore::hasAnthropicChanged, [&] { announced.append(QStringLiteral("anthropic")); });
    store.refresh();
    store.refresh();
    EXPECT_EQ(announced, QStringList({QStringLiteral("openai"), QStringLiteral("anthropic"), QStringLiteral("openai"),
                             QStringLiteral("anthropic")}));
    EXPECT_TRUE(store.hasOpenAI());
}

// There is no plain-file fallback: without a secret service nothing is stored
// anywhere, and the operations say so.
TEST_F(KeyStoreTest, WithoutASecretServiceNothingIsStored)
{
    const QTemporaryDir home(TestSupport::temporaryRoot() + QStringLiteral("/no-service-XXXXXX"));
    const QString key = QStringLiteral("sk-must-not-reach-a-file-") + account;

    EXPECT_EQ(runWithoutSecretService({QStringLiteral("write"), account, key}, home.path()), QStringLiteral("false"));
    EXPECT_EQ(runWithoutSecretService({QStringLiteral("read"), account}, home.path()), QStringLiteral("absent"));
    EXPECT_EQ(runWithoutSecretService({QStringLiteral("delete"), account}, home.path()), QStringLiteral("false"));

    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(key.toUtf8())) << file.fileName().toStdString();
    }
}

TEST_F(KeyStoreTest, AFailedWriteKeepsTheEarlierKey)
{
    const QTemporaryDir home(TestSupport::temporaryRoot() + QStringLiteral("/no-service-XXXXXX"));
    ASSERT_TRUE(keys.write(QStringLiteral("sk-earlier"), account));

    EXPECT_EQ(runWithoutSecretService({QStringLiteral("write"), account, QStringLiteral("sk-later")}, home.path()),
        QStringLiteral("false"));
    EXPECT_EQ(keys.read(account), QStringLiteral("sk-earlier"));
}
