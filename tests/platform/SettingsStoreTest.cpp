/*
 * Exercises SettingsStore, which keeps a JSON object in a file and offers reads and writes by
 * type. A typed read gives an empty optional for a missing key or a value of another type. A
 * setter emits valueChanged with the key once the value is held, and a change is saved by
 * replacing the whole file; when saving fails, the change is taken back and writeFailed carries a
 * message for the user. A file that cannot be read is moved aside under a ".unreadable-" name and
 * reported through unreadableFile(). Tests that need a full or read-only disk mount a small
 * scratch file system and skip without root.
 */
#include "platform/SettingsStore.h"

#include "platform/DiskSpace.h"

#include "support/ScratchMount.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {
class SettingsStoreTest : public ::testing::Test {
protected:
    // The file sits in a folder that does not exist yet, as on a first run.
    QString path() const { return folder.path() + QStringLiteral("/mirvel/settings.json"); }

    // Each test gets its own temporary root, removed with the QTemporaryDir when the fixture goes;
    // path() lies in a "mirvel" folder below it.
    QTemporaryDir folder{TestSupport::temporaryRoot() + QStringLiteral("/settings-XXXXXX")};
};
}

TEST_F(SettingsStoreTest, TypedReadsGiveNothingForAnotherType)
{
    // One key for each JSON type, plus a list that mixes a string with a number, and an explicit
    // null.
    TestSupport::writeFile(path(), R"({"flag": true, "number": 2.5, "text": "x", "list": ["a", "b"],
        "mixed": ["a", 1], "map": {"k": 1}, "null": null})");
    const SettingsStore store(path());

    EXPECT_EQ(store.boolValue(QStringLiteral("flag")), true);
    EXPECT_EQ(store.doubleValue(QStringLiteral("number")), 2.5);
    EXPECT_EQ(store.stringValue(QStringLiteral("text")), QStringLiteral("x"));
    EXPECT_EQ(store.stringListValue(QStringLiteral("list")), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    ASSERT_TRUE(store.mapValue(QStringLiteral("map")).has_value());
    EXPECT_EQ(store.mapValue(QStringLiteral("map"))->value(QStringLiteral("k")).toInt(), 1);

    // Which typed reads give a value for each key.
    const auto readableAs = [&store](const QString& key) {
        // Each check tests whether the optional holds a value, not what the value is, so a stored
        // false would still count as readable as bool.
        QStringList types;
        if (store.boolValue(key))
            types.append(QStringLiteral("bool"));
        if (store.doubleValue(key))
            types.append(QStringLiteral("double"));
        if (store.stringValue(key))
            types.append(QStringLiteral("string"));
        if (store.stringListValue(key))
            types.append(QStringLiteral("stringList"));
        if (store.mapValue(key))
            types.append(QStringLiteral("map"));
        return types.join(u',');
    };
    // A list that holds a number gives no string list at all, not a partial one; null and a
    // missing key give no typed value either.
    const struct {
        const char* key;
        const char* types;
    } cases[] = {
        {"flag", "bool"}, {"number", "double"}, {"text", "string"}, {"list", "stringList"},
        {"mixed", ""}, {"map", "map"}, {"null", ""}, {"missing", ""},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(readableAs(QString::fromLatin1(entry.key)), QString::fromLatin1(entry.types)) << entry.key;
    // contains() sees a key that holds null, even though no typed read gives a value for it.
    EXPECT_TRUE(store.contains(QStringLiteral("null")));
    EXPECT_FALSE(store.contains(QStringLiteral("missing")));
}

TEST_F(SettingsStoreTest, ReadingNeverWritesTheFile)
{
    {
        // Reading from a store whose file does not exist must not create that file.
        const SettingsStore store(path());
        EXPECT_FALSE(store.stringValue(QStringLiteral("modelTier")).has_value());
        EXPECT_FALSE(store.contains(QStringLiteral("modelTier")));
    }
    EXPECT_FALSE(QFile::exists(path()));

    // A hand-written file keeps its very bytes, layout included.
    const QByteArray handWritten = R"({"modelTier":"premium","unknown":[1,2]})";
    TestSupport::writeFile(path(), handWritten);
    const SettingsStore store(path());
    EXPECT_EQ(store.stringValue(QStringLiteral("modelTier")), QStringLiteral("premium"));
    EXPECT_FALSE(store.boolValue(QStringLiteral("recordScreen")).has_value());
    // The bytes must be equal, so even the spacing and key order of a hand-written file stay as
    // they were while nothing is set.
    EXPECT_EQ(TestSupport::readFile(path()), handWritten);
}

TEST_F(SettingsStoreTest, WritesSurviveANewStoreOnTheSameFile)
{
    // One key that no write touches, which must survive the saves, and one that is removed below.
    TestSupport::writeFile(path(), R"({"keptFromBefore": "yes", "removed": true})");
    {
        SettingsStore store(path());
        store.setBool(QStringLiteral("flag"), false);
        store.setDouble(QStringLiteral("lead"), 7.5);
        store.setString(QStringLiteral("text"), QStringLiteral("größer — ✓"));
        // An empty string inside a list is kept as an element, not dropped.
        store.setStringList(QStringLiteral("apps"), {QStringLiteral("us.zoom.xos"), QString()});
        store.setMap(QStringLiteral("paths"), QJsonObject{{QStringLiteral("tiny"), QStringLiteral("/models/tiny")}});
        // Setting the same key twice keeps the later value.
        store.setString(QStringLiteral("text"), QStringLiteral("größer — ✓ again"));
        store.remove(QStringLiteral("removed"));
    }
    // A new store knows only what is in the file, so each check proves that the value reached the
    // disk.
    const SettingsStore reloaded(path());
    EXPECT_EQ(reloaded.stringValue(QStringLiteral("keptFromBefore")), QStringLiteral("yes"));
    EXPECT_EQ(reloaded.boolValue(QStringLiteral("flag")), false);
    EXPECT_EQ(reloaded.doubleValue(QStringLiteral("lead")), 7.5);
    EXPECT_EQ(reloaded.stringValue(QStringLiteral("text")), QStringLiteral("größer — ✓ again"));
    EXPECT_EQ(reloaded.stringListValue(QStringLiteral("apps")), QStringList({QStringLiteral("us.zoom.xos"), QString()}));
    EXPECT_EQ(reloaded.mapValue(QStringLiteral("paths")),
        QJsonObject({{QStringLiteral("tiny"), QStringLiteral("/models/tiny")}}));
    EXPECT_FALSE(reloaded.contains(QStringLiteral("removed")));
    // Replaced in one step: no temporary file is left beside it.
    EXPECT_EQ(QDir(folder.path() + QStringLiteral("/mirvel")).entryList(QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("settings.json")});
}

TEST_F(SettingsStoreTest, AnnouncesEachChangeByKeyAfterStoringIt)
{
    SettingsStore store(path());
    QStringList announced;
    // The slot asks the store while the signal is delivered, so "set" or "gone" shows that the
    // change is already held when it is announced.
    QObject::connect(&store, &SettingsStore::valueChanged, [&](const QString& key) {
        announced.append(key + (store.contains(key) ? QStringLiteral("=set") : QStringLiteral("=gone")));
    });
    store.setString(QStringLiteral("a"), QStringLiteral("1"));
    store.setBool(QStringLiteral("b"), true);
    // Setting b to the value it already holds is still announced.
    store.setBool(QStringLiteral("b"), true);
    store.remove(QStringLiteral("a"));
    EXPECT_EQ(announced, QStringList({QStringLiteral("a=set"), QStringLiteral("b=set"), QStringLiteral("b=set"),
                             QStringLiteral("a=gone")}));
}

// Several threads write and read at once while another reads the file from
// disk: every value lands, and the file is never seen half-written.
TEST_F(SettingsStoreTest, ConcurrentWritesAndReadsAreSafe)
{
    // Four threads of 60 keys each give 240 distinct keys, and all of them must be there at the
    // end.
    constexpr int writerCount = 4;
    constexpr int writesPerThread = 60;
    SettingsStore store(path());
    // The seed write makes the file exist before the reader starts looping.
    store.setString(QStringLiteral("seed"), QStringLiteral("x"));

    std::atomic<bool> writing{true};
    std::atomic<int> brokenFileReads{0};
    std::thread fileReader([&] {
        while (writing) {
            QFile file(path());
            // A failed open is not counted, so only a file that opens but does not parse as an
            // object counts as broken.
            if (file.open(QIODevice::ReadOnly) && !QJsonDocument::fromJson(file.readAll()).isObject())
                ++brokenFileReads;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < writerCount; ++t) {
        writers.emplace_back([&store, t] {
            for (int i = 0; i < writesPerThread; ++i) {
                const QString key = QStringLiteral("key-%1-%2").arg(t).arg(i);
                store.setString(key, key);
                EXPECT_EQ(store.stringValue(key), key);
                // This reads another thread's key, which may not exist yet; the result is ignored,
                // and the read only adds reads that run alongside the writes.
                store.stringValue(QStringLiteral("key-%1-%2").arg((t + 1) % writerCount).arg(i));
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    // Cleared only after every writer has joined, so the file reader covers the whole time of
    // writing.
    writing = false;
    fileReader.join();

    EXPECT_EQ(brokenFileReads, 0);
    const SettingsStore reloaded(path());
    for (int t = 0; t < writerCount; ++t) {
        for (int i = 0; i < writesPerThread; ++i) {
            const QString key = QStringLiteral("key-%1-%2").arg(t).arg(i);
            ASSERT_EQ(store.stringValue(key), key);
            // Both the live store and a fresh one on the file must hold every key: no write was
            // lost in memory or on disk.
            ASSERT_EQ(reloaded.stringValue(key), key);
        }
    }
}

TEST_F(SettingsStoreTest, AFailedWriteIsTakenBackAndToldInTheUsersWords)
{
    // A small scratch file system mounted on the settings folder, so that it can be filled or made
    // read-only.
    ScratchMount disk(folder.path() + QStringLiteral("/mirvel"), 64);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    SettingsStore store(path());
    store.setBool(QStringLiteral("mirvel.onboarding.completed"), true);
    store.setBool(QStringLiteral("recordScreen"), true);
    // Both values are saved while there is still space; written is the file that each failed write
    // below must leave as it is.
    const QByteArray written = TestSupport::readFile(path());
    QStringList events;
    // The slot logs what the store holds when each change is announced, so the log shows the value
    // after a failed write was taken back.
    QObject::connect(&store, &SettingsStore::valueChanged, [&](const QString& key) {
        const std::optional<bool> flag = store.boolValue(key);
        events.append(key + (flag ? (*flag ? QStringLiteral(" on") : QStringLiteral(" off"))
                                  : (store.contains(key) ? QStringLiteral(" set") : QStringLiteral(" absent"))));
    });
    QObject::connect(&store, &SettingsStore::writeFailed, [&](const QString& message) { events.append(message); });

    // The change goes, so the control shows what the next start reads; the previous file stays whole.
    disk.fill();
    store.setBool(QStringLiteral("recordScreen"), false);
    store.setString(QStringLiteral("notesTemplate"), QString(4096, u'x'));
    const QString diskFull = DiskSpace::notEnoughSpaceText(folder.path() + QStringLiteral("/mirvel"));
    // Each failed change announces the restored value and then writeFailed with the disk-full text
    // from DiskSpace: recordScreen reads on again, and notesTemplate, new to the file, reads
    // absent again.
    EXPECT_EQ(events, (QStringList{QStringLiteral("recordScreen on"), diskFull, QStringLiteral("notesTemplate absent"),
                                   diskFull}));
    EXPECT_EQ(store.boolValue(QStringLiteral("recordScreen")), true);
    EXPECT_FALSE(store.contains(QStringLiteral("notesTemplate")));
    EXPECT_EQ(TestSupport::readFile(path()), written);

    events.clear();
    disk.makeReadOnly();
    store.remove(QStringLiteral("recordScreen"));
    // On a read-only mount the message names the path and the system's reason; the removal is
    // taken back, so recordScreen reads on.
    EXPECT_EQ(events, (QStringList{QStringLiteral("recordScreen on"),
                                   QStringLiteral("Mirvel couldn't write %1: Read-only file system.").arg(path())}));
    EXPECT_EQ(TestSupport::readFile(path()), written);
    // A fresh store still reads the values that were saved before the failures.
    EXPECT_EQ(SettingsStore(path()).boolValue(QStringLiteral("mirvel.onboarding.completed")), true);
}

// A file that does not parse may hold every choice the user made: it is moved
// aside with its bytes, never rewritten, and the store says where and why.
TEST_F(SettingsStoreTest, AnUnreadableFileIsKeptAsideAndNeverOverwritten)
{
    // line and column point at the fault, and both are empty when the JSON parsed but is not an
    // object.
    const struct {
        const char* name;
        QByteArray contents;
        const char* reason;
        std::optional<int> line;
        std::optional<int> column;
    } cases[] = {
        {"trailing comma", "{\n  \"modelTier\": \"premium\",\n  \"mirvel.onboarding.completed\": true,\n}\n",
         "object is missing after a comma", 4, 1},
        {"non-ASCII before the fault", "{\"t\": \"größer\" \"x\": 1}", "unterminated object", 1, 16},
        {"not an object", "[\"modelTier\"]", "it holds no JSON object", std::nullopt, std::nullopt},
        {"empty", "", "illegal value", 1, 1},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each case starts from an empty folder, so the kept copy from one case cannot be mistaken
        // for another's.
        QDir(folder.path()).removeRecursively();
        TestSupport::writeFile(path(), entry.contents);

        SettingsStore store(path());
        ASSERT_TRUE(store.unreadableFile().has_value());
        const SettingsStore::UnreadableFile& unreadable = *store.unreadableFile();
        EXPECT_EQ(unreadable.path, path());
        EXPECT_EQ(unreadable.reason, QString::fromUtf8(entry.reason));
        // Columns count characters, not UTF-8 bytes: in the second case "ö" and "ß" take two bytes
        // each, yet the fault at the opening quote of the second key is column 16, not 18.
        EXPECT_EQ(unreadable.line, entry.line);
        EXPECT_EQ(unreadable.column, entry.column);
        // The kept copy lies beside the file, named with ".unreadable-" and a suffix, and holds
        // exactly the bytes that were there.
        EXPECT_TRUE(unreadable.keptAs.startsWith(path() + QStringLiteral(".unreadable-"))) << unreadable.keptAs.toStdString();
        EXPECT_EQ(TestSupport::readFile(unreadable.keptAs), entry.contents);
        // The file is moved, not copied, so path() is empty until the store saves.
        EXPECT_FALSE(QFile::exists(path()));
        EXPECT_FALSE(store.contains(QStringLiteral("modelTier")));

        // The defaults are saved into a fresh file; the kept one stays as it was.
        store.setBool(QStringLiteral("recordScreen"), false);
        EXPECT_EQ(TestSupport::readFile(unreadable.keptAs), entry.contents);
        const SettingsStore restarted(path());
        EXPECT_FALSE(restarted.unreadableFile().has_value());
        EXPECT_EQ(restarted.boolValue(QStringLiteral("recordScreen")), false);
    }

    // Unreadable twice in the same second: the second copy does not replace the first.
    TestSupport::writeFile(path(), "{,");
    // Each short-lived store moves the file aside when it is constructed; the two faults differ
    // only so the two copies can be told apart.
    const QString first = SettingsStore(path()).unreadableFile()->keptAs;
    TestSupport::writeFile(path(), "{;");
    const QString second = SettingsStore(path()).unreadableFile()->keptAs;
    EXPECT_NE(first, second);
    EXPECT_EQ(TestSupport::readFile(first), "{,");
    EXPECT_EQ(TestSupport::readFile(second), "{;");
}

// Only a regular file of a sensible size is read: a FIFO would block the start
// for good and /dev/zero never ends. Such a file is kept aside and told like
// one that does not parse.
TEST_F(SettingsStoreTest, WhatIsNoRegularFileOrFarTooLargeIsKeptAsideUnread)
{
    const struct {
        const char* name;
        std::function<void(const QString& path)> make;
        const char* reason;
    } cases[] = {
        {"a FIFO", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         "it is not a regular file"},
        {"a link to /dev/zero", [](const QString& path) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); },
         "it is not a regular file"},
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }, "it is not a regular file"},
        {"5 MB of spaces", [](const QString& path) { TestSupport::writeFile(path, "{}" + QByteArray(5'000'000, ' ')); },
         "it is larger than 4.2 MB, more than settings can be"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QDir(folder.path()).removeRecursively();
        // Only the parent folder is made again, and make then puts the odd entry at path() itself.
        QDir().mkpath(QFileInfo(path()).absolutePath());
        entry.make(path());

        SettingsStore store(path());
        ASSERT_TRUE(store.unreadableFile().has_value());
        EXPECT_EQ(store.unreadableFile()->reason, QString::fromUtf8(entry.reason));
        EXPECT_TRUE(store.unreadableFile()->keptAs.startsWith(path() + QStringLiteral(".unreadable-")));
        // exists() follows a link, so isSymLink() checks that the link itself was moved away too.
        EXPECT_FALSE(QFileInfo::exists(path()) || QFileInfo(path()).isSymLink());
        store.setBool(QStringLiteral("recordScreen"), false);
        EXPECT_EQ(SettingsStore(path()).boolValue(QStringLiteral("recordScreen")), false);
    }
}

// Setting what the file already holds writes nothing, so a read-only or full
// folder fails only a real change.
TEST_F(SettingsStoreTest, AValueItAlreadyHoldsWritesNothing)
{
    ScratchMount disk(folder.path() + QStringLiteral("/mirvel"), 64);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    // Written before the mount turns read-only, so the store starts with values on disk that it
    // cannot change.
    TestSupport::writeFile(path(), R"({"recordScreen": true, "apps": ["a"]})");
    disk.makeReadOnly();
    SettingsStore store(path());
    QStringList events;
    QObject::connect(&store, &SettingsStore::valueChanged, [&](const QString& key) { events.append(key); });
    QObject::connect(&store, &SettingsStore::writeFailed, [&](const QString&) { events.append(QStringLiteral("failed")); });

    // These three calls all match what is held, including the removal of a key that is not there:
    // valueChanged still fires, but no write is tried, so no failure appears.
    store.setBool(QStringLiteral("recordScreen"), true);
    store.setStringList(QStringLiteral("apps"), {QStringLiteral("a")});
    store.remove(QStringLiteral("absent"));
    EXPECT_EQ(events, QStringList({QStringLiteral("recordScreen"), QStringLiteral("apps"), QStringLiteral("absent")}));
    // A real change on the read-only mount fails, and writeFailed is the last event.
    store.setBool(QStringLiteral("recordScreen"), false);
    EXPECT_EQ(events.last(), QStringLiteral("failed"));
}

TEST_F(SettingsStoreTest, AnUnreadableFileThatCannotBeMovedIsLeftAlone)
{
    ScratchMount disk(folder.path() + QStringLiteral("/mirvel"), 64);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    const QByteArray damaged = "{\"modelTier\": \"premium\",}";
    TestSupport::writeFile(path(), damaged);
    // Made read-only before the store starts, so moving the unreadable file aside fails.
    disk.makeReadOnly();

    SettingsStore store(path());
    ASSERT_TRUE(store.unreadableFile().has_value());
    // An empty keptAs shows that the file could not be moved and still lies at path().
    EXPECT_TRUE(store.unreadableFile()->keptAs.isEmpty());
    QStringList failures;
    QObject::connect(&store, &SettingsStore::writeFailed, [&](const QString& message) { failures.append(message); });
    // Changes last for this run, without a failure for each: the start already told the user.
    store.setBool(QStringLiteral("recordScreen"), false);
    EXPECT_EQ(store.boolValue(QStringLiteral("recordScreen")), false);
    EXPECT_TRUE(failures.isEmpty());
    // The damaged file stays byte for byte, so none of the user's choices in it are lost to a
    // rewrite.
    EXPECT_EQ(TestSupport::readFile(path()), damaged);
}
