// The shell around a real capture: audio-only captures of the test PulseAudio
// server's (silent) null sinks, observed through the main window.
#include "ShellFixture.h"
#include "support/AppTestSupport.h"

#include "library/ModelPreferences.h"
#include "platform/DiskSpace.h"
#include "platform/RandomUuid.h"
#include "support/MediaInspection.h"
#include "support/ScratchMount.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"
#include "views/capture/PreRecordingSheet.h"
#include "views/detail/RecordingDetailView.h"
#include "views/detection/MeetingDetectionPrompt.h"
#include "views/mainwindow/RecordButton.h"
#include "views/recordings/RecordingListModel.h"
#include "views/recordings/RecordingRowDelegate.h"
#include "views/recordings/RecordingsListView.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoroTask>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {
class CaptureShellTest : public ShellFixture {
protected:

    void TearDown() override
    {
        if (capture.isRecording())
            QCoro::waitFor(capture.stop(store));
    }

    RecordingsListView& list() { return *window().recordingsList(); }

    // An audio-only capture of the system output that has begun writing its
    // file, so a stop finds sound; returns the meeting being captured.
    Recording startCapture()
    {
        auto starting = capture.start(store, true, AudioSource::systemOnly, std::nullopt,
                                      QStringLiteral("Live meeting"), std::nullopt);
        QCoro::waitFor(starting);
        EXPECT_TRUE(capture.isRecording()) << capture.lastError().value_or(QString()).toStdString();
        const Recording live = capture.currentRecording().value_or(Recording());
        EXPECT_TRUE(waitForSound(live));
        return live;
    }

    // The writer starts (and opens the file) with the first audio of every source.
    bool waitForSound(const Recording& live) const
    {
        return AppTest::waitUntil([&] { return QFileInfo::exists(store.mediaPath(live)); }, 10000);
    }

    // Starts an audio-only capture of the system output from the
    // pre-recording sheet; the sheet is closed on return.
    Recording startFromTheSheet()
    {
        window().recordButton()->click();
        PreRecordingSheet* sheet = window().recordButton()->setupSheet();
        EXPECT_NE(sheet, nullptr);
        if (!sheet)
            return {};
        sheet->findChild<QRadioButton*>(QStringLiteral("audioSource_systemOnly"))->click();
        sheet->findChild<QCheckBox*>(QStringLiteral("recordScreenToggle"))->setChecked(false);
        sheet->findChild<QPushButton*>(QStringLiteral("startButton"))->click();
        EXPECT_TRUE(waitForRecording()) << capture.lastError().value_or(QString()).toStdString();
        const Recording live = capture.currentRecording().value_or(Recording());
        EXPECT_TRUE(waitForSound(live));
        return live;
    }

    // Ctrl+R as the desktop hands it to the main window's surface.
    void typeCtrlR() { QTest::keyClick(window().windowHandle(), Qt::Key_R, Qt::ControlModifier); }

    bool waitForStop()
    {
        return AppTest::waitUntil([&] { return !capture.isRecording() && !capture.isBusy(); }) &&
               !capture.isRecording();
    }

    bool waitForRecording()
    {
        return AppTest::waitUntil([&] { return capture.isRecording() || capture.lastError(); }) &&
               capture.isRecording();
    }
};

bool isSelectable(const RecordingsListView& list, int row)
{
    return list.model()->flags(list.model()->index(row)).testFlag(Qt::ItemIsSelectable);
}

int rowOf(const RecordingsListView& list, const QUuid& id)
{
    return list.model()->row(id).value_or(-1);
}

double opacityOf(const RecordingsListView& list, const QUuid& id)
{
    return list.delegate()->rowOpacity(rowOf(list, id));
}

bool isLive(const RecordingsListView& list, const QUuid& id)
{
    return list.model()->status(rowOf(list, id)) == RecordingRow::Status::live;
}

// The strongly red pixels of the meeting's row as the list paints it now: the
// live row's pulse, "Recording" and running time are the only red in the list.
int redPixels(const RecordingsListView& list, const QUuid& id)
{
    const QRect row = list.list()->visualRect(list.model()->index(rowOf(list, id)));
    const QImage image = list.list()->viewport()->grab(row).toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            red += pixel.red() > 150 && pixel.green() < 90 && pixel.blue() < 90;
        }
    }
    return red;
}
}

TEST_F(CaptureShellTest, StopTranscribesTheFinishedMeetingAndGeneratesNotesOnlyFromAStoredTranscript)
{
    // Local engines fail at once, and the same way whatever keys other tests
    // store meanwhile in the shared keyring: these managers were given no local
    // Whisper engine, and the Qwen3 model was never downloaded. An OpenAI key
    // there would send the transcription on to the network, still running when
    // the next case stops its capture.
    preferences.setTranscriptionSource(TranscriptionSource::localWhisper);
    preferences.setNotesEngine(NotesEngine::mlxQwen3_8B);
    const QString noEngine = QStringLiteral(
        "The Qwen3 8B model isn't downloaded yet. Open Settings → Engines & Keys to download it (~4.6 GB).");
    struct Case {
        const char* name;
        bool autoGenerateNotes;
        // What the transcription leaves in the store; nothing: no text at all.
        std::optional<QString> storedTranscript;
        bool generatesNotes;
    };
    const Case cases[] = {
        {"setting off", false, QStringLiteral("We agreed to ship."), false},
        {"no transcript stored", true, std::nullopt, false},
        {"empty transcript stored", true, QString(), false},
        {"transcript stored", true, QStringLiteral("We agreed to ship."), true},
    };
    window();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        preferences.setAutoGenerateNotes(test.autoGenerateNotes);
        transcription.dismissError();
        notes.clearError();
        const Recording live = startCapture();
        ASSERT_NE(window().recordButton()->stopLabel(), nullptr);

        QStringList events;
        QMetaObject::Connection onCapture = QObject::connect(&capture, &CaptureManager::isRecordingChanged, [&] {
            events.append(capture.isRecording() ? QStringLiteral("recording") : QStringLiteral("stopped"));
        });
        QMetaObject::Connection onTranscription = QObject::connect(&transcription, &TranscriptionManager::statusChanged, [&] {
            // The transcription gets the finished meeting, already saved with its end.
            const bool finished = capture.currentRecording()->endedAt && store.recording(live.id)->endedAt;
            const bool same = transcription.status().recordingId == live.id;
            events.append(same && finished ? QStringLiteral("transcribed finished") : QStringLiteral("transcribed other"));
            // The transcription stores its text as a finished job would.
            if (test.storedTranscript) {
                Recording stored = *store.recording(live.id);
                stored.transcript = test.storedTranscript;
                store.save(stored);
            }
        });
        QMetaObject::Connection onNotes = QObject::connect(&notes, &NotesManager::statusChanged, [&] {
            events.append(QStringLiteral("notes ") + notes.errorMessage(live.id).value_or(QStringLiteral("other")));
        });

        QStringList expected{QStringLiteral("stopped"), QStringLiteral("transcribed finished")};
        // Notes read the stored meeting: the kept copy has no transcript and
        // would fail with "Transcribe the meeting first" instead.
        if (test.generatesNotes)
            expected.append(QStringLiteral("notes ") + noEngine);
        window().recordButton()->click();
        // The follow-up is over once the capture has finished its file and
        // every step has been heard from; a later case starts on an idle capture.
        EXPECT_TRUE(AppTest::waitUntil([&] { return !capture.isBusy() && events.size() >= expected.size(); }));
        QObject::disconnect(onCapture);
        QObject::disconnect(onTranscription);
        QObject::disconnect(onNotes);
        EXPECT_EQ(events, expected);
        EXPECT_FALSE(capture.lastError()) << capture.lastError()->toStdString();
        EXPECT_EQ(window().recordButton()->stopLabel(), nullptr);
        EXPECT_EQ(window().selected(), live.id);
    }
}

TEST_F(CaptureShellTest, WhileRecordingTheListIsLockedToTheLiveMeetingWhichCannotBeDeleted)
{
    const Recording earlier = saved(QStringLiteral("Earlier"));
    list().pick(earlier.id);
    ASSERT_EQ(window().selected(), earlier.id);
    const QString banner = QStringLiteral("Locked to the current meeting while recording");
    EXPECT_FALSE(AppTest::visibleLabelTexts(&list()).contains(banner));

    const Recording live = startCapture();
    EXPECT_EQ(window().selected(), live.id);
    EXPECT_TRUE(AppTest::visibleLabelTexts(&list()).contains(banner));
    ASSERT_EQ(list().model()->rowCount(), 2);
    EXPECT_TRUE(isSelectable(list(), 0));
    EXPECT_FALSE(isSelectable(list(), 1));
    // The other rows fade to 45% within a moment.
    EXPECT_TRUE(AppTest::waitUntil([&] { return opacityOf(list(), earlier.id) == 0.45; }));
    EXPECT_DOUBLE_EQ(opacityOf(list(), live.id), 1.0);

    // The live row: pulse and running time instead of facts and preview.
    EXPECT_TRUE(isLive(list(), live.id));
    EXPECT_FALSE(isLive(list(), earlier.id));
    EXPECT_GT(redPixels(list(), live.id), 20);
    EXPECT_EQ(redPixels(list(), earlier.id), 0);

    // Neither another pick nor clearing moves the selection off the live meeting.
    for (const std::optional<QUuid>& pick : {std::optional<QUuid>(earlier.id), std::optional<QUuid>()}) {
        list().pick(pick);
        EXPECT_EQ(window().selected(), live.id);
        EXPECT_EQ(list().list()->selectionModel()->selectedIndexes().value(0).row(), 0);
    }

    // Neither the list nor the detail view deletes the meeting being captured.
    EXPECT_FALSE(list().canDelete(live.id));
    list().deleteSelected();
    list().requestDelete(live.id);
    ASSERT_NE(window().detailView(), nullptr);
    EXPECT_TRUE(window().detailView()->isLive());
    window().detailView()->confirmDelete();
    EXPECT_TRUE(AppTest::openMessageBoxes(&window()).isEmpty());
    EXPECT_FALSE(list().pendingDelete());

    // Nor while its stop is still finishing the file.
    auto stopping = capture.stop(store);
    ASSERT_TRUE(capture.isBusy());
    EXPECT_FALSE(AppTest::visibleLabelTexts(&list()).contains(banner));
    list().requestDelete(live.id);
    EXPECT_TRUE(AppTest::openMessageBoxes(&window()).isEmpty());
    QCoro::waitFor(stopping);
    EXPECT_TRUE(store.recording(live.id)->endedAt);

    // After the stop every row is free again and the finished meeting may go.
    EXPECT_EQ(window().selected(), live.id);
    EXPECT_TRUE(isSelectable(list(), 1));
    EXPECT_TRUE(AppTest::waitUntil([&] { return opacityOf(list(), earlier.id) == 1.0; }));
    EXPECT_FALSE(isLive(list(), live.id));
    EXPECT_EQ(redPixels(list(), live.id), 0);
    EXPECT_FALSE(AppTest::visibleLabelTexts(&list()).contains(banner));
    list().pick(earlier.id);
    EXPECT_EQ(window().selected(), earlier.id);
    list().requestDelete(live.id);
    const QList<QMessageBox*> boxes = AppTest::openMessageBoxes(&window());
    ASSERT_EQ(boxes.size(), 1);
    AppTest::clickButton(boxes[0], QStringLiteral("Delete"));
    EXPECT_FALSE(store.recording(live.id));
}

// A start on a full disk is one alert in the words of every full-disk
// failure, and leaves no meeting in the list.
TEST_F(CaptureShellTest, StartOnAFullDiskShowsOneAlertAndNoMeeting)
{
    ScratchMount disk(store.libraryFolder(), 64);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    disk.fill();
    window().show();
    QCoro::waitFor(capture.start(store, true, AudioSource::systemOnly, std::nullopt, QStringLiteral("Full"), std::nullopt));
    TestSupport::pump(500);

    const QList<QMessageBox*> boxes = AppTest::openMessageBoxes(&window());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->text(), QStringLiteral("Recording error"));
    EXPECT_EQ(boxes[0]->informativeText(),
              Qt::convertFromPlainText("Could not start recording: "
                                           + DiskSpace::notEnoughSpaceText(store.libraryFolder()),
                                       Qt::WhiteSpaceNormal));
    if (const QString folder = qEnvironmentVariable("MIRVEL_SCREENSHOT_DIR"); !folder.isEmpty())
        boxes[0]->grab().save(folder + QStringLiteral("/capture-start-disk-full.png"));
    EXPECT_EQ(list().model()->rowCount(), 0);
}

TEST_F(CaptureShellTest, AudioOnlyFromTheDetectionPromptRecordsTheSavedAudioSource)
{
    struct Case {
        const char* savedSource;
        QList<int> channelsPerTrack;  // the system output is stereo, the test microphone mono
    };
    for (const Case& test : {Case{"microphoneOnly", {1}}, Case{"someday", {2, 1}}}) {
        SCOPED_TRACE(test.savedSource);
        settings.setString(Setting::audioSource.key, QString::fromLatin1(test.savedSource));
        // The saved wish for screen video does not count against the prompt's choice.
        preferences.setRecordScreen(true);
        const DetectedMeeting meeting{randomUuid(), QStringLiteral("Design review"), QDateTime::currentDateTimeUtc(),
                                      {QStringLiteral("Ana"), QStringLiteral("Bo")}, std::nullopt, {}};
        detector.setPending(meeting);
        ASSERT_NE(window().detectionSheet(), nullptr);
        for (QPushButton* button : window().detectionSheet()->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Audio only"))
                button->click();
        EXPECT_FALSE(detector.pending());
        ASSERT_TRUE(waitForRecording()) << capture.lastError().value_or(QString()).toStdString();

        const Recording live = *capture.currentRecording();
        EXPECT_EQ(live.title, QStringLiteral("Design review"));
        EXPECT_EQ(live.participants, QStringList({QStringLiteral("Ana"), QStringLiteral("Bo")}));
        EXPECT_EQ(live.mediaFilename, QStringLiteral("recording.m4a"));
        EXPECT_EQ(window().selected(), live.id);
        ASSERT_TRUE(waitForSound(live));
        QCoro::waitFor(capture.stop(store));
        ASSERT_FALSE(capture.lastError()) << capture.lastError()->toStdString();

        const MediaInspection::File file = MediaInspection::inspect(store.mediaPath(live));
        EXPECT_TRUE(file.tracksOfType(QStringLiteral("video")).isEmpty());
        QList<int> channels;
        for (const MediaInspection::Track& track : file.tracksOfType(QStringLiteral("audio")))
            channels.append(track.channels);
        std::sort(channels.begin(), channels.end(), std::greater<>());
        EXPECT_EQ(channels, test.channelsPerTrack);
    }
}

TEST_F(CaptureShellTest, RecordButtonDoesNothingWhileAStartOrStopIsUnderWay)
{
    const auto openSheets = [&] {
        int count = 0;
        for (const PreRecordingSheet* sheet : window().findChildren<PreRecordingSheet*>())
            count += sheet->isVisible() ? 1 : 0;
        return count;
    };
    window().recordButton()->click();
    PreRecordingSheet* sheet = window().recordButton()->setupSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(openSheets(), 1);
    sheet->findChild<QLineEdit*>(QStringLiteral("titleField"))->setText(QStringLiteral("   "));
    sheet->findChild<QRadioButton*>(QStringLiteral("audioSource_systemOnly"))->click();
    sheet->findChild<QCheckBox*>(QStringLiteral("recordScreenToggle"))->setChecked(false);
    sheet->findChild<QPushButton*>(QStringLiteral("startButton"))->click();
    EXPECT_EQ(openSheets(), 0);

    // The start is under way: a press neither opens the sheet nor stops anything.
    ASSERT_TRUE(capture.isBusy());
    window().recordButton()->click();
    EXPECT_EQ(openSheets(), 0);
    ASSERT_TRUE(waitForRecording()) << capture.lastError().value_or(QString()).toStdString();
    EXPECT_EQ(capture.currentRecording()->title, QStringLiteral("Untitled meeting"));
    EXPECT_EQ(capture.currentRecording()->mediaFilename, QStringLiteral("recording.m4a"));

    // The stop is under way: a press starts no follow-up and no new capture.
    auto stopping = capture.stop(store);
    ASSERT_TRUE(capture.isBusy());
    window().recordButton()->click();
    QCoro::waitFor(stopping);
    EXPECT_EQ(transcription.status().kind, TranscriptionManager::Status::Kind::idle);
    EXPECT_EQ(openSheets(), 0);
    EXPECT_FALSE(capture.isRecording());
    EXPECT_EQ(store.recordings().size(), 1);
}

TEST_F(CaptureShellTest, CtrlRStopsOnceWhetherOrNotTheWindowIsKnownActiveAgainAfterTheSheet)
{
    struct Case {
        const char* name;
        // On Wayland the program learns which window is active only when the
        // compositor says so, a moment after the sheet over the window closed.
        bool activeAgain;
    };
    for (const Case test : {Case{"active again", true}, Case{"no active window yet", false}}) {
        SCOPED_TRACE(test.name);
        const Recording live = startFromTheSheet();
        ASSERT_TRUE(capture.isRecording());
        // The key comes to the live notes, which take the window's focus while recording.
        ASSERT_TRUE(AppTest::waitUntil([&] { return qobject_cast<QPlainTextEdit*>(window().focusWidget()); }));
        QApplication::setActiveWindow(test.activeAgain ? &window() : nullptr);
        QSignalSpy presses(window().recordButton(), &QAbstractButton::clicked);

        typeCtrlR();
        ASSERT_TRUE(waitForStop());
        EXPECT_EQ(presses.size(), 1);
        // Stopped as a click on Stop stops: the follow-up transcribes the finished meeting.
        ASSERT_TRUE(AppTest::waitUntil([&] { return transcription.status().recordingId == live.id; }));
        EXPECT_TRUE(store.recording(live.id)->endedAt);
        transcription.dismissError();
    }
}

TEST_F(CaptureShellTest, CtrlRDoesNothingBehindTheOpenSheet)
{
    window().recordButton()->click();
    PreRecordingSheet* sheet = window().recordButton()->setupSheet();
    ASSERT_NE(sheet, nullptr);
    QSignalSpy presses(window().recordButton(), &QAbstractButton::clicked);
    for (QWidget* active : {static_cast<QWidget*>(sheet), static_cast<QWidget*>(nullptr)}) {
        QApplication::setActiveWindow(active);
        typeCtrlR();
        QTest::keyClick(sheet->windowHandle(), Qt::Key_R, Qt::ControlModifier);
    }
    QTest::qWait(300);
    EXPECT_EQ(presses.size(), 0);
    EXPECT_EQ(window().recordButton()->setupSheet(), sheet);
    EXPECT_FALSE(capture.isRecording() || capture.isBusy());
}

TEST_F(CaptureShellTest, ClosingWhileRecordingAsksAndCancelKeepsRecording)
{
    const Recording live = startCapture();
    bool quitRequested = false;
    QObject::connect(&window(), &ContentView::quitRequested, [&] { quitRequested = true; });

    EXPECT_FALSE(window().close());
    const QList<QMessageBox*> boxes = AppTest::openMessageBoxes(&window());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first()->text(), "A recording is in progress. Stop it and quit?");
    AppTest::clickButton(boxes.first(), "Cancel");
    AppTest::waitUntil([&] { return AppTest::openMessageBoxes(&window()).isEmpty(); });

    EXPECT_TRUE(capture.isRecording());
    EXPECT_TRUE(capture.isCapturing(live.id));
    EXPECT_TRUE(window().isVisible());
    EXPECT_FALSE(quitRequested);

    // Once stopped, the window closes without a question.
    QCoro::waitFor(capture.stop(store));
    EXPECT_TRUE(window().close());
    EXPECT_TRUE(AppTest::openMessageBoxes(&window()).isEmpty());
    EXPECT_FALSE(quitRequested);
}
