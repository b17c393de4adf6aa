/*
 * Sets up a library of recordings that have no end time and runs recoverInterruptedRecordings over
 * it. It then checks that the only recording saved again is the one whose media file still
 * decodes. That recording's end is set to its start plus the file's playable duration. The
 * recordings with only a header, no file, a file that is not media, or an end already set keep
 * their endedAt unchanged.
 */
#include "capture/CaptureManager.h"
#include "capture/InterruptedRecordings.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "support/MediaInspection.h"
#include "support/PrivateSettingsStore.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace MediaInspection;

namespace {
// A capture's file as a kill leaves it: an empty index up front, then one-second
// fragments, the last one cut short.
QByteArray fragmentedRecording(const QString& scratch)
{
    // Asks ffmpeg for a 4-second HEVC and AAC test clip, written as an empty moov followed by
    // 1-second fragments.
    makeMedia(scratch, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=15", "-f", "lavfi", "-i", "sine=440",
                        "-t", "4", "-c:v", "libx265", "-x265-params", "log-level=none", "-c:a", "aac",
                        "-movflags", "+empty_moov+default_base_moof", "-frag_duration", "1000000"});
    QByteArray bytes = TestSupport::readFile(scratch);
    // Keeps the first 80 percent of the bytes: a 1000-byte file keeps 800, so the last fragment
    // ends partway through.
    bytes.truncate(bytes.size() * 8 / 10);
    return bytes;
}

Recording interrupted(const RecordingStore& store, const QString& title, const std::optional<QByteArray>& media)
{
    // endedAt is left unset here, which is what makes the recording look interrupted; the
    // "Finished" copy sets it to tell the cases apart.
    Recording recording;
    recording.id = randomUuid();
    recording.title = title;
    recording.startedAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
    recording.mediaFilename = QStringLiteral("recording.mp4");
    // With nullopt nothing is written, which gives the "No file" case.
    if (media)
        TestSupport::writeFile(store.mediaPath(recording), *media);
    return recording;
}
}

TEST(InterruptedRecordingsTest, OnlyMediaThatDecodesGetsTheEndItsFileReaches)
{
    RecordingStore store{TestSupport::folders()};
    // Empties the library folder so recovery sees only the recordings made by this test.
    QDir(store.libraryFolder()).removeRecursively();
    // The same cut-short bytes serve both "Cut short" and "Finished", so the end time is the only
    // thing that separates them.
    const QByteArray cutShort = fragmentedRecording(TestSupport::temporaryRoot() + "/whole.mp4");
    // Everything before the first fragment: tracks, but nothing to play.
    const QByteArray headerOnly = cutShort.left(cutShort.indexOf("moof") - 4);

    const Recording playable = interrupted(store, "Cut short", cutShort);
    Recording finished = interrupted(store, "Finished", cutShort);
    // Recovery must leave this 60-second end in place even though the media decodes.
    finished.endedAt = finished.startedAt.addSecs(60);
    const QList<Recording> untouched{interrupted(store, "Header only", headerOnly),
                                     interrupted(store, "No file", std::nullopt),
                                     interrupted(store, "Not media", QByteArray("not a movie")), finished};
    // Every recording is saved before the saved signal is connected, so only saves made during
    // recovery get counted.
    for (const Recording& recording : untouched + QList<Recording>{playable})
        store.save(recording);
    QList<QUuid> saved;
    QObject::connect(&store, &RecordingStore::saved, [&saved](const QUuid& id) { saved.append(id); });

    PrivateSettingsStore settings;
    ModelPreferences preferences{settings};
    CaptureManager capture{preferences, CaptureDevices::system()};
    // waitFor runs the recovery coroutine to completion before the checks below.
    QCoro::waitFor(recoverInterruptedRecordings(store, capture));

    EXPECT_EQ(saved, QList<QUuid>{playable.id});
    const Recording recovered = *store.recording(playable.id);
    ASSERT_TRUE(recovered.endedAt);
    const double seconds = inspect(store.mediaPath(playable)).duration;
    // More than 2 of the clip's 4 seconds must still play after the cut.
    EXPECT_GT(seconds, 2.0);
    // The recovered span from start to end must match the decoded duration within 10 ms.
    EXPECT_NEAR(recovered.startedAt.msecsTo(*recovered.endedAt) / 1000.0, seconds, 0.01);
    for (const Recording& recording : untouched) {
        SCOPED_TRACE(recording.title.toStdString());
        // Each recording is compared with its value before recovery: unset for the first three and
        // start plus 60 s for "Finished".
        EXPECT_EQ(store.recording(recording.id)->endedAt, recording.endedAt);
    }
}
