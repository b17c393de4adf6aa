/*
 * Tests RecordingStore against real folders. Each meeting lives in a folder named by its id,
 * holding metadata.json. The tests cover how load finds meetings, skips what holds none, sorts
 * newest first and clears leftovers of killed saves. They cover how save, deleteRecording,
 * addIfWritten and saveReturningFailure update the list, the files and the signals, and how titles
 * are made unique. They also cover how a load, whose worker reads files off the main loop, merges
 * with changes made before its result is published. The fixture empties the library folder before
 * each test and counts recordingsChanged emissions in changes.
 */
#include "LibraryTestData.h"

#include "library/RecordingJson.h"
#include "library/RecordingStore.h"
#include "platform/DiskSpace.h"
#include "support/ScratchMount.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace LibraryTestData;

namespace {
// Titles in list order, so one comparison checks both which meetings are listed and their order.
QStringList titles(const QList<Recording>& recordings)
{
    QStringList result;
    for (const Recording& recording : recordings)
        result.append(recording.title);
    return result;
}

class RecordingStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Removing and recreating the library folder gives each test an empty library.
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        // Every recordingsChanged is counted, whether it comes from load, save, delete or
        // setRecordings.
        QObject::connect(&store, &RecordingStore::recordingsChanged, [this] { ++changes; });
    }

    // Writes a meeting's file as another run of the program would have left it.
    Recording onDisk(const QString& title, const QDateTime& startedAt)
    {
        // The file is written directly, not through save, so the store's list is untouched until
        // the next load.
        const Recording recording = meeting(title, startedAt);
        TestSupport::writeFile(store.folderPath(recording.id) + QStringLiteral("/metadata.json"),
                               RecordingJson::encode(recording));
        return recording;
    }

    // Reads what is actually on disk, independent of the store's in-memory list.
    Recording storedFile(const QUuid& id) const
    {
        return RecordingJson::decode(TestSupport::readFile(store.folderPath(id) + QStringLiteral("/metadata.json")));
    }

    // Runs the load coroutine to completion, so its result is published when this returns.
    void load() { QCoro::waitFor(store.load()); }

    // root is initialised from store, so store must stay declared before root.
    RecordingStore store{TestSupport::folders()};
    const QString root = store.libraryFolder();
    int changes = 0;
};
}

TEST_F(RecordingStoreTest, LoadSkipsWhatHoldsNoMeetingAndSortsNewestFirst)
{
    onDisk("Monday", utc(2025, 3, 10));
    onDisk("Wednesday", utc(2025, 3, 12));
    onDisk("Tuesday", utc(2025, 3, 11));
    // Files that must all be skipped: a valid file in a folder named by the lower-case id, a loose
    // file, an empty id folder, broken JSON, and an unknown transcriptSource.
    const QUuid lowerCase = randomUuid();
    TestSupport::writeFile(root + QLatin1Char('/') + uuidText(lowerCase).toLower() + "/metadata.json",
                           metadata(lowerCase, {}, "2025-03-09T00:00:00Z"));
    TestSupport::writeFile(root + "/notes.txt", "a loose file");
    QDir().mkpath(root + QLatin1Char('/') + uuidText(randomUuid()));
    const QString broken = root + QLatin1Char('/') + uuidText(randomUuid());
    TestSupport::writeFile(broken + "/metadata.json", "{\"id\": ");
    const QUuid unknownSource = randomUuid();
    TestSupport::writeFile(store.folderPath(unknownSource) + "/metadata.json",
                           metadata(unknownSource, R"(, "transcriptSource": "cloud")"));

    load();

    // The folder named by the id in lower case is skipped like one named for
    // another meeting: its media, saves and delete would all miss it.
    EXPECT_EQ(titles(store.recordings()), (QStringList{"Wednesday", "Tuesday", "Monday"}));
    // The whole load emits recordingsChanged once.
    EXPECT_EQ(changes, 1);
    // A file that fails to decode is left in place, not deleted.
    EXPECT_TRUE(QFile::exists(broken + "/metadata.json"));
}

TEST_F(RecordingStoreTest, MissingOrEmptyRootLoadsNothing)
{
    store.setRecordings({meeting("Stale")});
    load();
    EXPECT_TRUE(store.recordings().isEmpty());

    QDir(root).removeRecursively();
    store.setRecordings({meeting("Stale")});
    load();
    EXPECT_TRUE(store.recordings().isEmpty());
    // Each setRecordings and each load emits once, even when the loaded list is empty or the root
    // folder is gone, which gives four.
    EXPECT_EQ(changes, 4);
}

TEST_F(RecordingStoreTest, MeetingsStartedInTheSameSecondKeepTheListingOrder)
{
    const QDateTime second = utc(2025, 3, 14, 9, 0, 0);
    for (const char* title : {"a", "b", "c", "d", "e"})
        onDisk(title, second);
    onDisk("later", second.addSecs(1));

    QStringList listed;
    // The expected order for equal start times is the file system's own unsorted listing. Load
    // must sort stably over that order.
    for (const QString& entry : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        const QString title = storedFile(QUuid(entry)).title;
        if (title != "later")
            listed.append(title);
    }
    load();
    EXPECT_EQ(titles(store.recordings()), QStringList{"later"} + listed);
}

TEST_F(RecordingStoreTest, FolderNamedForAnotherMeetingIsNotLoaded)
{
    const Recording own = onDisk("Own", utc(2025, 3, 10));
    // A copy of Own's file under a different id folder. The id inside does not match the folder
    // name, so load skips it.
    const QString impostor = root + QLatin1Char('/') + uuidText(randomUuid());
    TestSupport::writeFile(impostor + "/metadata.json",
                           TestSupport::readFile(store.folderPath(own.id) + "/metadata.json"));

    load();
    ASSERT_EQ(store.recordings().size(), 1);

    // Deleting the meeting removes its own folder only.
    store.deleteRecording(own.id);
    EXPECT_TRUE(store.recordings().isEmpty());
    EXPECT_FALSE(QDir(store.folderPath(own.id)).exists());
    EXPECT_TRUE(QFile::exists(impostor + "/metadata.json"));
}

TEST_F(RecordingStoreTest, LoadRemovesSaveFilesLeftByAKilledSaveAndNothingElse)
{
    const Recording own = onDisk("Own", utc(2025, 3, 10));
    const QString folder = store.folderPath(own.id) + QLatin1Char('/');
    const QDateTime yesterday = QDateTime::currentDateTimeUtc().addDays(-1);
    // Writes 4096 bytes and sets the modification time, so the same helper makes both old
    // leftovers and a file from a save still under way.
    const auto leave = [&folder](const QString& name, const QDateTime& changed) {
        TestSupport::writeFile(folder + name, QByteArray(4096, 'x'));
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(changed, QFileDevice::FileModificationTime));
    };
    // These two are removed because they are regular files named .metadata.json.saving- followed
    // by exactly six letters or digits, and they were modified long ago. A seventh character, a
    // dash or underscore, another base name, a fresh time or a folder each keeps the entry.
    leave(".metadata.json.saving-Ab3xZ9", yesterday);
    leave(".metadata.json.saving-QQQQQQ", yesterday);
    // The user's own copies keep their names and bytes, six letters after the dot or not.
    const QStringList kept{"metadata.json.bak",     "metadata.json.backup",         "metadata.json.Ab3xZ9",
                           ".metadata.json.saving-Ab3xZ97", ".metadata.json.saving-Ab-x_9",
                           ".recording.json.saving-Ab3xZ9", "recording.mp4", "notes.txt"};
    for (const QString& name : kept)
        leave(name, yesterday);
    // A save under way while the library loads keeps its file.
    leave(".metadata.json.saving-N0wN0w", QDateTime::currentDateTimeUtc());
    QDir().mkpath(folder + ".metadata.json.saving-FOLDER");

    load();

    ASSERT_EQ(store.recordings().size(), 1);
    QStringList expected =
        kept + QStringList{"metadata.json", ".metadata.json.saving-N0wN0w", ".metadata.json.saving-FOLDER"};
    expected.sort();
    // Hidden entries are listed and sorted by name, so exactly the two backdated leftovers must be
    // missing.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), expected);
    EXPECT_EQ(TestSupport::readFile(folder + "metadata.json.backup"), QByteArray(4096, 'x'));
}

TEST_F(RecordingStoreTest, SaveWritesThroughAndPlacesTheMeeting)
{
    onDisk("Newer", utc(2025, 3, 12));
    onDisk("Older", utc(2025, 3, 10));
    load();

    Recording imported = meeting("  Imported file \n", utc(2020, 1, 1));
    // The stored title is trimmed, but the caller's copy keeps its spaces. The new meeting goes to
    // the front even though it started first, and an existing meeting keeps its place when saved.
    store.save(imported);
    EXPECT_EQ(titles(store.recordings()), (QStringList{"Imported file", "Newer", "Older"}));
    EXPECT_EQ(imported.title, "  Imported file \n");
    EXPECT_EQ(storedFile(imported.id), store.recordings().first());

    Recording renamed = store.recordings().at(2);
    renamed.title = "Older, renamed";
    store.save(renamed);
    EXPECT_EQ(titles(store.recordings()), (QStringList{"Imported file", "Newer", "Older, renamed"}));
    EXPECT_EQ(storedFile(renamed.id).title, "Older, renamed");
    // One load and two saves make three emissions.
    EXPECT_EQ(changes, 3);

    load();
    // A fresh load re-sorts by start time, so the 2020 import moves last.
    EXPECT_EQ(titles(store.recordings()), (QStringList{"Newer", "Older, renamed", "Imported file"}));
}

TEST_F(RecordingStoreTest, UniqueTitle)
{
    const struct {
        const char* name;
        QString title;
        QStringList taken;
        QString expected;
    } cases[] = {
        {"trimmed", " \t Standup \n", {}, "Standup"},
        {"line and paragraph separators", QString::fromUtf8("\u2028Standup\u2029\u00a0"), {}, "Standup"},
        {"blank becomes the fallback", "   ", {}, "Untitled meeting"},
        {"second blank one is numbered", "", {"Untitled meeting"}, "Untitled meeting (2)"},
        {"first free number", "Standup", {"Standup", "Standup (2)"}, "Standup (3)"},
        {"gaps are filled", "Standup", {"Standup", "Standup (3)"}, "Standup (2)"},
        {"case differs", "standup", {"Standup"}, "standup"},
        {"taken titles are not trimmed", "Standup", {" Standup"}, "Standup"},
        {"composed and decomposed are one title", QString::fromUtf8("Cafe\u0301"), {QString::fromUtf8("Caf\u00e9")},
         QString::fromUtf8("Cafe\u0301 (2)")},
    };
    // Titles are trimmed of all Unicode whitespace, and a blank title becomes "Untitled meeting".
    // Numbering starts at (2) and fills the lowest free number. Matching is case sensitive and
    // uses the other titles untrimmed, but composed and decomposed forms count as one title.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<Recording> others;
        for (const QString& title : c.taken)
            others.append(meeting(title));
        EXPECT_EQ(RecordingStore::uniqueTitle(c.title, randomUuid(), others), c.expected);
    }

    const Recording self = meeting("Standup");
    // The meeting's own id is excluded, so saving it again keeps its title.
    EXPECT_EQ(RecordingStore::uniqueTitle("Standup", self.id, {self}), "Standup");

    QList<Recording> crowded{meeting("T")};
    for (int n = 2; n <= 10000; ++n)
        crowded.append(meeting(QStringLiteral("T (%1)").arg(n)));
    // With T and T (2) to T (10000) all taken, the result is T followed by six upper-case hex
    // digits in parentheses instead of a number.
    const QString overflow = RecordingStore::uniqueTitle("T", randomUuid(), crowded);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^T \\([0-9A-F]{6}\\)$")).match(overflow).hasMatch())
        << qPrintable(overflow);
}

TEST_F(RecordingStoreTest, SavingOneOfTwoEqualTitlesNumbersOnlyThatOne)
{
    onDisk("Standup", utc(2025, 3, 12));
    onDisk("Standup", utc(2025, 3, 10));
    load();

    // Only the saved one, the older of the two, is numbered. Saving it again keeps "Standup (2)",
    // since its own entry is excluded.
    store.save(store.recordings().at(1));
    EXPECT_EQ(titles(store.recordings()), (QStringList{"Standup", "Standup (2)"}));
    store.save(store.recordings().at(1));
    EXPECT_EQ(titles(store.recordings()), (QStringList{"Standup", "Standup (2)"}));
}

TEST_F(RecordingStoreTest, DeleteRemovesFolderAndEveryEntryWithTheId)
{
    const Recording kept = onDisk("Kept", utc(2025, 3, 10));
    const Recording gone = meeting("Gone");
    // The list holds gone twice, and one delete removes every entry with that id.
    store.setRecordings({gone, kept, gone});
    TestSupport::writeFile(store.folderPath(gone.id) + "/recording.mp4", "media");
    TestSupport::writeFile(store.folderPath(gone.id) + "/metadata.json", RecordingJson::encode(gone));

    store.deleteRecording(gone.id);
    EXPECT_EQ(titles(store.recordings()), QStringList{"Kept"});
    EXPECT_FALSE(QDir(store.folderPath(gone.id)).exists());

    store.deleteRecording(randomUuid());
    EXPECT_EQ(titles(store.recordings()), QStringList{"Kept"});
    // setRecordings and both deletes emit, so a delete of an unknown id still emits
    // recordingsChanged.
    EXPECT_EQ(changes, 3);
}

TEST_F(RecordingStoreTest, FailedWriteKeepsTheListAndThePreviousFile)
{
    Recording recording = meeting("First");
    store.save(recording);

    // Any file growth fails while the limit is this low (root ignores permissions).
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit tiny = previous;
    // Eight bytes is smaller than any encoded recording, so writing the new file fails.
    tiny.rlim_cur = 8;
    setrlimit(RLIMIT_FSIZE, &tiny);
    recording.title = "Second";
    store.save(recording);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    // The list keeps the new title while the file keeps the old one, so a restart sees "First".
    EXPECT_EQ(titles(store.recordings()), QStringList{"Second"});
    EXPECT_EQ(storedFile(recording.id).title, "First");
    RecordingStore restarted{TestSupport::folders()};
    QCoro::waitFor(restarted.load());
    EXPECT_EQ(titles(restarted.recordings()), QStringList{"First"});
}

TEST_F(RecordingStoreTest, FailedSavesAndDeletesArePublishedWithTheirReason)
{
    // The small file system mounted over the library folder lets the disk be filled and made
    // read-only. Mounting needs root, so the test skips otherwise.
    ScratchMount disk(root, 64);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    QStringList failures;
    QObject::connect(&store, &RecordingStore::saveFailed, [&](const QUuid&, const QString& title, const QString& reason) {
        failures.append("save " + title + ": " + reason);
    });
    QObject::connect(&store, &RecordingStore::deleteFailed, [&](const QUuid&, const QString& title, const QString& reason) {
        failures.append("delete " + title + ": " + reason);
    });
    Recording recording = meeting("Written");
    store.save(recording);
    const Recording other = meeting("Other");
    store.save(other);
    ASSERT_TRUE(failures.isEmpty());

    // A full disk: the file keeps its previous content, not a torn or empty one.
    disk.fill();
    recording.title = "Longer";
    recording.transcript = QString(8192, u'w');
    store.save(recording);
    const QString diskFull = DiskSpace::notEnoughSpaceText(root);
    // saveFailed carries the new title and DiskSpace's text for a full disk. The in-memory list
    // still takes the new title.
    EXPECT_EQ(failures, QStringList{"save Longer: " + diskFull});
    EXPECT_EQ(storedFile(recording.id).title, "Written");
    EXPECT_EQ(store.recording(recording.id)->title, "Longer");

    // A new meeting that cannot be written never enters the list; the caller is told, not the window.
    failures.clear();
    const int changesBefore = changes;
    // addIfWritten and saveReturningFailure return the reason instead of emitting saveFailed. The
    // refused meeting stays out of the list, the existing one's change is kept, and only that
    // change emits recordingsChanged.
    EXPECT_EQ(store.addIfWritten(meeting("Refused")), diskFull);
    recording.title = "Ended";
    EXPECT_EQ(store.saveReturningFailure(recording), diskFull);
    EXPECT_EQ(failures, QStringList());
    EXPECT_EQ(titles(store.recordings()), (QStringList{"Other", "Ended"}));
    EXPECT_EQ(changes, changesBefore + 1);

    failures.clear();
    disk.makeReadOnly();
    store.save(meeting("Brand new"));
    store.deleteRecording(other.id);
    // On a read-only disk a failed save still adds the new meeting to the list. A failed delete
    // removes the entry from the list but leaves its files.
    EXPECT_EQ(failures, (QStringList{"save Brand new: Read-only file system", "delete Other: Read-only file system"}));
    EXPECT_EQ(titles(store.recordings()), (QStringList{"Brand new", "Ended"}));
    EXPECT_TRUE(QFile::exists(store.folderPath(other.id) + "/metadata.json"));
}

TEST_F(RecordingStoreTest, StoreSaysWhatChanged)
{
    QStringList events;
    QObject::connect(&store, &RecordingStore::saved, [&](const QUuid& id) { events.append("saved " + store.recording(id)->title); });
    // The handler looks the id up, so "removed" shows the entry is already gone when the signal
    // fires.
    QObject::connect(&store, &RecordingStore::removed, [&](const QUuid& id) { events.append(store.recording(id) ? "kept" : "removed"); });
    QObject::connect(&store, &RecordingStore::reset, [&] { events.append("reset"); });
    Recording recording = meeting("New");
    store.save(recording);
    recording.title = "Renamed";
    store.save(recording);
    store.deleteRecording(recording.id);
    load();
    store.setRecordings({});
    // load and setRecordings emit reset rather than per-meeting signals.
    EXPECT_EQ(events, (QStringList{"saved New", "saved Renamed", "removed", "reset", "reset"}));
}

TEST_F(RecordingStoreTest, TitleSavedWhileLoadingIsMadeUniqueAmongTheLoadedMeetings)
{
    onDisk("Standup", utc(2025, 3, 12));
    QCoro::Task<> loading = store.load();
    // Waiting on the thread pool lets the worker finish reading before the saves. Its result is
    // applied only when waitFor runs the event loop.
    QThreadPool::globalInstance()->waitForDone();

    const Recording captured = meeting("Standup", utc(2025, 3, 13));
    store.save(captured);
    const Recording renamedTwice = meeting("Review", utc(2025, 3, 14));
    store.save(renamedTwice);
    Recording second = renamedTwice;
    second.title = "Standup";
    store.save(second);
    second.title = "Retro";
    store.save(second);
    // Before the load lands, titles are unique only among the saved meetings. second passed
    // through "Standup" and ended as "Retro".
    EXPECT_EQ(titles(store.recordings()), (QStringList{"Retro", "Standup"}));

    QCoro::waitFor(loading);
    // Once the load lands, captured clashes with the loaded Standup and becomes "Standup (2)", on
    // disk as well, while the loaded meeting keeps its title.
    EXPECT_EQ(titles(store.recordings()), (QStringList{"Retro", "Standup (2)", "Standup"}));
    EXPECT_EQ(storedFile(captured.id).title, "Standup (2)");
    EXPECT_EQ(storedFile(second.id).title, "Retro");
}

TEST_F(RecordingStoreTest, ChangesMadeWhileLoadingAreKept)
{
    const Recording edited = onDisk("Edited", utc(2025, 3, 12));
    const Recording deleted = onDisk("Deleted", utc(2025, 3, 11));
    onDisk("Untouched", utc(2025, 3, 10));

    QCoro::Task<> loading = store.load();
    // The load emits nothing until its result is published.
    EXPECT_EQ(changes, 0);
    // The worker has read the old files; its result waits for the main loop.
    QThreadPool::globalInstance()->waitForDone();

    Recording renamed = edited;
    renamed.title = "Edited again";
    store.save(renamed);
    store.save(meeting("Captured meanwhile", utc(2025, 3, 13)));
    store.deleteRecording(deleted.id);
    EXPECT_EQ(changes, 3);

    QCoro::waitFor(loading);
    // The published list merges the worker's snapshot with the rename, the new meeting and the
    // deletion made in the meantime.
    EXPECT_EQ(titles(store.recordings()), (QStringList{"Captured meanwhile", "Edited again", "Untouched"}));
    EXPECT_EQ(changes, 4);
}

TEST_F(RecordingStoreTest, OnlyTheLatestLoadIsPublished)
{
    onDisk("Before", utc(2025, 3, 10));
    QCoro::Task<> first = store.load();
    QThreadPool::globalInstance()->waitForDone();
    onDisk("After", utc(2025, 3, 11));
    // The first load's snapshot misses After. When both finish, only the later load is published,
    // with a single emission.
    QCoro::Task<> second = store.load();

    QCoro::waitFor(first);
    QCoro::waitFor(second);
    EXPECT_EQ(titles(store.recordings()), (QStringList{"After", "Before"}));
    EXPECT_EQ(changes, 1);

    // An assignment made while a load runs wins over that load.
    QCoro::Task<> third = store.load();
    // setRecordings during a load wins, and that load's result is dropped without emitting.
    store.setRecordings({});
    QCoro::waitFor(third);
    EXPECT_TRUE(store.recordings().isEmpty());
    EXPECT_EQ(changes, 2);
}
