/*
 * Tests the main window, reached through the fixture's window() together with its importer, store,
 * capture manager and meeting detector. Each test changes one of those services or sends the
 * window events, such as drags, drops, key presses and button clicks. It then reads the result
 * back from the window's alerts, selection, list and detail view. The helpers create real audio
 * files, simulate a drag in the order a desktop sends it, and read alert text with its markup
 * removed.
 */
#include "ShellFixture.h"
#include "support/AppTestSupport.h"

#include "platform/RandomUuid.h"
#include "support/MediaInspection.h"
#include "support/ScratchMount.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"
#include "views/detail/RecordingDetailView.h"
#include "views/detection/MeetingDetectionPrompt.h"
#include "views/mainwindow/EmptyDetailView.h"
#include "views/mainwindow/ImportButton.h"
#include "views/recordings/RecordingsListView.h"

#include <QApplication>
#include <QCoroTask>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {
// Converting the informative text through a QTextDocument compares what the user reads, not the
// markup. Text the box shows with its tags written out comes back with those tags, as the capture
// alert case checks.
QString plainInformative(const QMessageBox* box)
{
    QTextDocument document;
    document.setHtml(box->informativeText());
    return document.toPlainText();
}

class MainWindowTest : public ShellFixture {
protected:
    QString audioFile(const QString& name)
    {
        const QString path = TestSupport::temporaryRoot() + QStringLiteral("/media/") + name;
        // The media folder is created first, because the file is written straight into it.
        QDir().mkpath(TestSupport::temporaryRoot() + QStringLiteral("/media"));
        MediaInspection::makeMedia(path, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("sine=frequency=440:duration=1")});
        return path;
    }

    // The enter event is sent before the drop because the window is expected to act only on a drop
    // that follows an entry, as a real drag does.
    void drop(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        // As a real drag does: the window is entered before anything is dropped on it.
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window(), &enter);
        QDropEvent event(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window(), &event);
    }

    // Compares the first QStackedWidget's current page with the EmptyDetailView child, so it
    // assumes the window has one such stack.
    bool showsEmptyDetail() { return window().findChild<QStackedWidget*>()->currentWidget() == window().findChild<EmptyDetailView*>(); }
};

}

TEST_F(MainWindowTest, WindowIsAtLeast900By600AndShowsThePlaceholderFirst)
{
    // The requested 300 by 400 size is below the window's minimum. The checks below show it stays
    // at least 900 by 600.
    window().resize(400, 300);
    EXPECT_GE(window().width(), 900);
    EXPECT_GE(window().height(), 600);
    EXPECT_FALSE(window().selected());
    EXPECT_TRUE(showsEmptyDetail());
}

TEST_F(MainWindowTest, DroppedFilesAreImportedInOrderAndTheSelectionFollowsEachImport)
{
    // An earlier import: a new window does not pick it up.
    QCoro::waitFor(importer.importFile(audioFile(QStringLiteral("Earlier.wav")), store));
    ASSERT_TRUE(importer.lastImportedId());
    EXPECT_FALSE(window().selected());

    QList<QUuid> selections;
    // Records the window's selection each time an import finishes. A null QUuid stands for no
    // selection.
    QObject::connect(&importer, &ImportManager::lastImportedIdChanged, [&] { selections.append(window().selected().value_or(QUuid())); });
    const QString first = audioFile(QStringLiteral("First.wav"));
    const QString last = audioFile(QStringLiteral("Last.wav"));
    // Of the four items, only the two local audio files can import. The web address and the text
    // file are left out, so the store ends with three meetings, counting Earlier.
    drop({QUrl::fromLocalFile(first), QUrl(QStringLiteral("https://example.org/x.wav")),
          QUrl::fromLocalFile(TestSupport::temporaryRoot() + QStringLiteral("/notes.txt")), QUrl::fromLocalFile(last)});
    ASSERT_TRUE(AppTest::waitUntil([&] { return store.recordings().size() == 3 && !importer.status().isBusy(); }));

    // The list is newest first, so Last, which was dropped after First, is at index 0.
    EXPECT_EQ(store.recordings()[0].title, QStringLiteral("Last"));
    EXPECT_EQ(store.recordings()[1].title, QStringLiteral("First"));
    // There are two entries, one for each successful import from the drop. The failed items add
    // none.
    ASSERT_EQ(selections.size(), 2);
    EXPECT_EQ(selections.last(), store.recordings()[0].id);
    EXPECT_EQ(window().selected(), store.recordings()[0].id);
    ASSERT_NE(window().detailView(), nullptr);
    EXPECT_EQ(window().detailView()->recording().title, QStringLiteral("Last"));
    // The failure of the text file in between stays listed until dismissed.
    ASSERT_NE(window().importAlert(), nullptr);
    EXPECT_TRUE(plainInformative(window().importAlert()).contains(QStringLiteral("Unsupported file type: .txt.")));
}

TEST_F(MainWindowTest, RejectedDropShowsImportFailedUntilOk)
{
    // The file holds plain text, so it is refused by its .docx extension and is not media.
    const QString text = TestSupport::temporaryRoot() + QStringLiteral("/agenda.docx");
    TestSupport::writeFile(text, "not media");
    drop({QUrl::fromLocalFile(text)});
    ASSERT_TRUE(AppTest::waitUntil([&] { return window().importAlert() != nullptr; }));
    QMessageBox* alert = window().importAlert();
    EXPECT_EQ(alert->text(), QStringLiteral("Import failed"));
    EXPECT_TRUE(plainInformative(alert).contains(QStringLiteral("Unsupported file type: .docx.")));
    // Plain text keeps a file name with markup characters from being read as HTML.
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);

    AppTest::clickButton(alert, QStringLiteral("OK"));
    EXPECT_EQ(importer.status().kind, ImportManager::Status::Kind::idle);
    EXPECT_TRUE(AppTest::waitUntil([&] { return window().importAlert() == nullptr; }));
}

TEST_F(MainWindowTest, DragOverlayFollowsFileDragsOnly)
{
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.m4a"))});
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(window().isDropTarget());
    QDragLeaveEvent leave;
    QApplication::sendEvent(&window(), &leave);
    EXPECT_FALSE(window().isDropTarget());

    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/a.m4a"))});
    QDragEnterEvent other(QPoint(40, 40), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    // Qt events start out accepted. Clearing the flag first means isAccepted afterwards shows only
    // the window's own decision.
    other.setAccepted(false);
    QApplication::sendEvent(&window(), &other);
    EXPECT_FALSE(other.isAccepted());
    EXPECT_FALSE(window().isDropTarget());

    // A drop with no items is refused and imports nothing.
    QMimeData empty;
    empty.setUrls({});
    QDropEvent none(QPointF(40, 40), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
    none.setAccepted(false);
    QApplication::sendEvent(&window(), &none);
    EXPECT_FALSE(none.isAccepted());
}

TEST_F(MainWindowTest, CaptureAlertTitlesAndClearing)
{
    struct Case {
        bool permission;
        const char* title;
    };
    for (const Case test : {Case{false, "Recording error"}, Case{true, "Screen Recording permission needed"}}) {
        window();
        capture.setNeedsScreenRecordingPermission(test.permission);
        // Only the error set next opens the alert. The permission flag chooses its title.
        EXPECT_EQ(window().captureAlert(), nullptr);  // the flag alone shows nothing
        // The tags must reach the user as written, which plainInformative confirms below.
        capture.setLastError(QStringLiteral("<b>Portal</b> said no"));
        QMessageBox* alert = window().captureAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), QString::fromLatin1(test.title));
        EXPECT_EQ(plainInformative(alert), QStringLiteral("<b>Portal</b> said no"));
        // A single OK answers the alert. It clears both the error and the permission flag, so the
        // next case starts clean.
        EXPECT_EQ(alert->buttons().size(), 1);
        AppTest::clickButton(alert, QStringLiteral("OK"));
        EXPECT_FALSE(capture.lastError());
        EXPECT_FALSE(capture.needsScreenRecordingPermission());
        EXPECT_TRUE(AppTest::waitUntil([&] { return window().captureAlert() == nullptr; }));
    }
}

TEST_F(MainWindowTest, DeletingTheSelectedMeetingFromTheListClearsTheSelection)
{
    const Recording kept = saved(QStringLiteral("Kept"));
    const Recording doomed = saved(QStringLiteral("Doomed"));
    RecordingsListView& list = *window().recordingsList();
    list.pick(doomed.id);
    ASSERT_EQ(window().selected(), doomed.id);
    if (const QString folder = qEnvironmentVariable("MIRVEL_SCREENSHOT_DIR"); !folder.isEmpty())
        window().grab().save(folder + QStringLiteral("/main-window-list.png"));

    // The first request is cancelled to show that asking changes nothing. The second request is
    // confirmed.
    list.requestDelete(doomed.id);
    QList<QMessageBox*> boxes = AppTest::openMessageBoxes(&window());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->text(), QStringLiteral("Delete this recording?"));
    EXPECT_EQ(plainInformative(boxes[0]),
              QStringLiteral("\"Doomed\" will be permanently removed from disk. This cannot be undone."));
    AppTest::clickButton(boxes[0], QStringLiteral("Cancel"));
    EXPECT_FALSE(list.pendingDelete());
    EXPECT_EQ(store.recordings().size(), 2);

    list.requestDelete(doomed.id);
    AppTest::clickButton(AppTest::openMessageBoxes(&window()).value(0), QStringLiteral("Delete"));
    EXPECT_FALSE(window().selected());
    EXPECT_FALSE(store.recording(doomed.id));
    EXPECT_FALSE(QDir(store.folderPath(doomed.id)).exists());
    EXPECT_TRUE(showsEmptyDetail());

    // The Delete key in the list asks about the selected meeting.
    list.pick(kept.id);
    // The key press goes to the list's inner view, where a real Delete key would land.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"));
    QApplication::sendEvent(list.list(), &press);
    ASSERT_EQ(AppTest::openMessageBoxes(&window()).size(), 1);
    EXPECT_EQ(list.pendingDelete()->id, kept.id);
    AppTest::clickButton(AppTest::openMessageBoxes(&window()).value(0), QStringLiteral("Cancel"));

    // Deleting a meeting that is not selected leaves the selection alone.
    const Recording other = saved(QStringLiteral("Other"));
    list.pick(kept.id);
    list.requestDelete(other.id);
    AppTest::clickButton(AppTest::openMessageBoxes(&window()).value(0), QStringLiteral("Delete"));
    EXPECT_EQ(window().selected(), kept.id);
}

// A delete from the detail view leaves the window's selected id on the removed meeting. The list's
// selection is still cleared and the placeholder is shown.
TEST_F(MainWindowTest, DeletingFromTheDetailViewKeepsTheStaleSelection)
{
    const Recording meeting = saved(QStringLiteral("Planning"));
    window().recordingsList()->pick(meeting.id);
    ASSERT_NE(window().detailView(), nullptr);
    window().detailView()->confirmDelete();
    AppTest::clickButton(AppTest::openMessageBoxes(window().detailView()).value(0), QStringLiteral("Delete"));
    EXPECT_FALSE(store.recording(meeting.id));
    EXPECT_EQ(window().selected(), meeting.id);
    EXPECT_TRUE(showsEmptyDetail());
    EXPECT_FALSE(window().recordingsList()->list()->selectionModel()->hasSelection());
}

TEST_F(MainWindowTest, DetectionSheetFollowsThePendingMeeting)
{
    DetectedMeeting meeting{randomUuid(), QStringLiteral("Weekly sync"), QDateTime::currentDateTimeUtc(),
                            {QStringLiteral("Ana")}, std::nullopt, {}};
    detector.setPending(meeting);
    ASSERT_NE(window().detectionSheet(), nullptr);
    auto* prompt = window().detectionSheet()->findChild<MeetingDetectionPrompt*>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->meeting(), meeting);

    // Skip answers the prompt, so the detector's pending meeting is cleared and the sheet closes.
    for (QPushButton* button : prompt->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Skip"))
            button->click();
    EXPECT_FALSE(detector.pending());
    EXPECT_TRUE(AppTest::waitUntil([&] { return window().detectionSheet() == nullptr; }));

    // Closing the sheet any other way also answers it.
    meeting.id = randomUuid();
    detector.setPending(meeting);
    ASSERT_NE(window().detectionSheet(), nullptr);
    window().detectionSheet()->reject();
    EXPECT_FALSE(detector.pending());
}

TEST_F(MainWindowTest, ImportControlsAreDisabledWhileAnImportRuns)
{
    window();
    auto* button = window().importButton();
    QStringList busyLabels;
    // While the import is busy, the button's text is recorded, or "enabled" if it can still be
    // pressed, so one stray enabled moment fails the check below.
    QObject::connect(&importer, &ImportManager::statusChanged, [&] {
        if (importer.status().isBusy())
            busyLabels.append(button->isEnabled() ? QStringLiteral("enabled") : button->text());
    });
    QCoro::waitFor(importer.importFile(audioFile(QStringLiteral("Busy.wav")), store));
    ASSERT_FALSE(busyLabels.isEmpty());
    for (const QString& label : busyLabels)
        EXPECT_EQ(label, QStringLiteral("Importing…"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Import"));
}

TEST_F(MainWindowTest, FailedSavesAndDeletesAreShownWithTheirReason)
{
    ScratchMount library(store.libraryFolder(), 64);
    // Mounting needs root, so without it the test is skipped rather than failed.
    if (!library.isMounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    Recording meeting = saved(QStringLiteral("Planning"));
    // The folder is made read-only only after the meeting is saved, so the initial save succeeds
    // and the later save and delete fail.
    library.makeReadOnly();
    window();

    meeting.title = QStringLiteral("Planning, edited");
    store.save(meeting);
    ASSERT_NE(window().storeFailureAlert(), nullptr);
    EXPECT_EQ(window().storeFailureAlert()->text(), QStringLiteral("Couldn't save “Planning, edited”: Read-only file system"));

    // A second failure while the alert is open replaces its text instead of stacking alerts.
    store.deleteRecording(meeting.id);
    EXPECT_EQ(AppTest::openMessageBoxes(&window()).size(), 1);
    EXPECT_EQ(window().storeFailureAlert()->text(), QStringLiteral("Couldn't delete “Planning, edited”: Read-only file system"));
    AppTest::clickButton(window().storeFailureAlert(), QStringLiteral("OK"));
    EXPECT_TRUE(AppTest::waitUntil([&] { return window().storeFailureAlert() == nullptr; }));
}
