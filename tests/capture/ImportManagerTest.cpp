/*
 * Drives ImportManager::importFile against a RecordingStore, waiting on each coroutine so the
 * status, last imported id and store can be checked right after. The tests cover copying into the
 * library with private permissions, titles and times taken from the file, rejection messages,
 * failures that pile up across a series until dismissed, the order of signals, and repeated
 * imports of the same file. The fixture lists the library folders before each test, so newFolders
 * shows only what that test added.
 */
#include "capture/ImportManager.h"
#include "library/RecordingStore.h"
#include "support/MediaInspection.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utime.h>

using Status = ImportManager::Status;

// Lets gtest print a Status in failed expectations as its kind number, progress and quoted
// message.
void PrintTo(const Status& status, std::ostream* out)
{
    *out << int(status.kind) << " " << status.progress << " \"" << status.message.toStdString() << "\"";
}
using namespace MediaInspection;

namespace {
class ImportManagerTest : public ::testing::Test {
protected:
    // The store's library folder may already hold folders, so they are listed here and later
    // subtracted.
    void SetUp() override { m_before = libraryFolders(); }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A two-second tone in the container the extension names.
    QString makeTone(const QString& name, const QStringList& codec = {})
    {
        const QString file = path(name);
        // The lavfi sine source gives two seconds of 440 Hz, which the duration checks rely on;
        // the extra arguments pick a codec or container, or add a video input.
        makeMedia(file, QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=2"} + codec);
        return file;
    }

    // QCoro::waitFor blocks until the import coroutine ends, so status() already holds its final
    // value afterwards.
    void import(const QString& file) { QCoro::waitFor(m_importer.importFile(file, m_store)); }

    QStringList libraryFolders() const
    {
        return QDir(m_store.libraryFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    QStringList newFolders() const
    {
        QStringList folders = libraryFolders();
        for (const QString& old : m_before)
            folders.removeAll(old);
        return folders;
    }

    QTemporaryDir m_dir;
    RecordingStore m_store{TestSupport::folders()};
    ImportManager m_importer;
    QStringList m_before;
};

TEST_F(ImportManagerTest, CommonFormatsBecomeMeetingsWithTheirFileCopied)
{
    // Each name is paired with extra ffmpeg arguments; the mov case adds a 160x120 test video
    // encoded as mpeg4 next to aac audio.
    const QList<std::pair<QString, QStringList>> cases = {
        {"call.wav", {}},
        {"call.mp3", {}},
        {"call.m4a", {"-c:a", "aac"}},
        {"call.mov", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2", "-c:v", "mpeg4", "-c:a", "aac"}},
        {"call.webm", {"-c:a", "libopus"}},
    };
    for (const auto& [name, codec] : cases) {
        SCOPED_TRACE(name.toStdString());
        const QString source = makeTone(name, codec);
        import(source);

        EXPECT_EQ(m_importer.status(), Status::idle());
        ASSERT_TRUE(m_importer.lastImportedId());
        const auto meeting = m_store.recording(*m_importer.lastImportedId());
        ASSERT_TRUE(meeting);
        // The copy is renamed to "recording" and keeps the source's extension.
        EXPECT_EQ(meeting->mediaFilename, "recording." + QFileInfo(name).suffix());
        EXPECT_EQ(TestSupport::readFile(m_store.mediaPath(*meeting)), TestSupport::readFile(source));
        // The copy in the library is the user's alone, whatever mode the source has.
        EXPECT_EQ(TestSupport::fileMode(m_store.folderPath(meeting->id)), 0700);
        // Folder 0700 and file 0600 give access to the owner only.
        EXPECT_EQ(TestSupport::fileMode(m_store.mediaPath(*meeting)), 0600);
        ASSERT_TRUE(meeting->endedAt);
        // Start and end lie one media duration apart, two seconds here, within 150 ms.
        EXPECT_NEAR(meeting->startedAt.msecsTo(*meeting->endedAt), 2000, 150);
        EXPECT_FALSE(meeting->transcript);
    }
}

TEST_F(ImportManagerTest, TitleComesFromTheNameWithoutItsLastExtension)
{
    // Only the last extension is dropped, so "Team.Sync" keeps its dot; a blank base name falls
    // back to "Imported meeting"; "Interview.M4A" is forced into an mp4 container and its
    // extension is lowercased in mediaFilename.
    const QList<std::tuple<QString, QString, QStringList>> cases = {
        {"Interview.M4A", "Interview", {"-f", "mp4", "-c:a", "aac"}},
        {"Team.Sync.mp4", "Team.Sync", {"-c:a", "aac"}},
        {"   .mp3", "Imported meeting", {"-f", "mp3"}},
    };
    for (const auto& [name, title, format] : cases) {
        SCOPED_TRACE(name.toStdString());
        import(makeTone(name, format));
        ASSERT_EQ(m_importer.status(), Status::idle());
        const auto meeting = m_store.recording(*m_importer.lastImportedId());
        EXPECT_EQ(meeting->title, title);
        EXPECT_EQ(meeting->mediaFilename, "recording." + QFileInfo(name).suffix().toLower());
    }
}

TEST_F(ImportManagerTest, StartsAtTheFileModificationTimeAndEndsOneDurationLater)
{
    const QString source = makeTone("standup.wav");
    const QDateTime modified(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC);
    // utime sets access and modification times in whole seconds, so startedAt can be compared
    // exactly.
    const utimbuf times{modified.toSecsSinceEpoch(), modified.toSecsSinceEpoch()};
    ASSERT_EQ(utime(source.toUtf8().constData(), &times), 0);

    import(source);

    const auto meeting = m_store.recording(*m_importer.lastImportedId());
    EXPECT_EQ(meeting->startedAt, modified);
    EXPECT_EQ(meeting->endedAt, modified.addSecs(2));
}

TEST_F(ImportManagerTest, RejectedFilesFailWithTheirMessageAndLeaveNothingBehind)
{
    // Targets: a directory, an empty file, text in a wav, an unsupported avi, a file with no
    // extension, and a symlink to a file that doesn't exist.
    QDir().mkpath(path("folder.mp3"));
    TestSupport::writeFile(path("empty.mp3"), "");
    TestSupport::writeFile(path("text.wav"), "not a sound, only words");
    TestSupport::writeFile(path("clip.avi"), "avi");
    TestSupport::writeFile(path("noextension"), "data");
    QFile::link(path("gone.mp3"), path("dangling.mp3"));
    // A missing extension leaves nothing between the two dots of the message.
    const QList<std::pair<QString, QString>> cases = {
        {"noextension", "Unsupported file type: .."},
        {"clip.avi", "Unsupported file type: .avi."},
        {"folder.mp3", "Couldn't read the selected file. Check permissions."},
        {"dangling.mp3", "Couldn't read the selected file. Check permissions."},
        {"missing.mp3", "Couldn't read the selected file. Check permissions."},
        {"empty.mp3", "The file isn't playable by FFmpeg. Try converting it first."},
        {"text.wav", "The file isn't playable by FFmpeg. Try converting it first."},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name.toStdString());
        import(path(name));
        // Each failure carries its own message and sets no id; dismissError returns the importer
        // to idle.
        EXPECT_EQ(m_importer.status(), Status::failed(message));
        EXPECT_FALSE(m_importer.lastImportedId());
        m_importer.dismissError();
        EXPECT_EQ(m_importer.status(), Status::idle());
    }
    // No library folder or recording is left behind by any rejection.
    EXPECT_TRUE(newFolders().isEmpty());
    EXPECT_TRUE(m_store.recordings().isEmpty());
}

TEST_F(ImportManagerTest, EveryFailureOfASeriesStaysShownUntilDismissed)
{
    TestSupport::writeFile(path("a.avi"), "avi");
    TestSupport::writeFile(path("b.mp3"), "");
    const QString good = makeTone("good.wav");

    import(path("a.avi"));
    EXPECT_EQ(m_importer.status(), Status::failed("Unsupported file type: .avi."));
    import(path("b.mp3"));
    // From the second failure of a series on, each message is prefixed by its file name and
    // messages are separated by a blank line; a lone failure has no prefix.
    const Status both = Status::failed("a.avi: Unsupported file type: .avi.\n\n"
                                       "b.mp3: The file isn't playable by FFmpeg. Try converting it first.");
    EXPECT_EQ(m_importer.status(), both);

    // A later success in the same series still leaves the failures on show.
    import(good);
    // The success sets an id, yet the status stays on the failures.
    EXPECT_TRUE(m_importer.lastImportedId());
    EXPECT_EQ(m_importer.status(), both);

    m_importer.dismissError();
    EXPECT_EQ(m_importer.status(), Status::idle());
    import(good);
    // After dismissal a new series starts, so a success ends idle.
    EXPECT_EQ(m_importer.status(), Status::idle());
}

TEST_F(ImportManagerTest, SuccessIsAnnouncedInOrderWithProgressAlwaysZero)
{
    const QString source = makeTone("order.wav");
    QStringList events;
    QObject::connect(&m_importer, &ImportManager::statusChanged, [&] {
        const Status& s = m_importer.status();
        EXPECT_EQ(s.progress, 0);
        // Each statusChanged is logged by kind, and progress must be zero every time.
        events.append(s.kind == Status::Kind::copying      ? "copying"
                      : s.kind == Status::Kind::finalizing ? "finalizing"
                      : s.kind == Status::Kind::idle       ? "idle"
                                                           : "failed");
    });
    QObject::connect(&m_store, &RecordingStore::recordingsChanged, [&] { events.append("list"); });
    QObject::connect(&m_importer, &ImportManager::lastImportedIdChanged, [&] { events.append("id"); });

    import(source);

    // The store's list changes before the new id is announced, and idle comes last.
    EXPECT_EQ(events, QStringList({"copying", "finalizing", "list", "id", "idle"}));
}

TEST_F(ImportManagerTest, SameFileTwiceMakesTwoMeetings)
{
    const QString source = makeTone("weekly.wav");
    import(source);
    const QUuid first = *m_importer.lastImportedId();
    import(source);
    const QUuid second = *m_importer.lastImportedId();

    EXPECT_NE(first, second);
    EXPECT_EQ(newFolders().size(), 2);
    // Importing the same file twice gives two ids, two folders and two distinct titles.
    EXPECT_NE(m_store.recording(first)->title, m_store.recording(second)->title);
}

TEST_F(ImportManagerTest, DismissLeavesAnImportInProgressAlone)
{
    const QString source = makeTone("busy.wav");
    QList<Status> seen;
    QObject::connect(&m_importer, &ImportManager::statusChanged, [&] {
        // Dismissing during copying or finalizing must leave the status unchanged, which the two
        // recorded states confirm.
        if (m_importer.status().isBusy()) {
            m_importer.dismissError();
            seen.append(m_importer.status());
        }
    });
    import(source);
    EXPECT_EQ(seen, QList<Status>({Status::copying(0), Status::finalizing()}));
}
}
