/*
 * Starts the application in process against private settings, an in-memory keyring and the test
 * folders. Two tests instead launch it as a separate program. The tests check what a launch does:
 * first-run onboarding and its reopening, loading the library, starting detection or not, removing
 * audio left by an interrupted transcription, menu shortcuts and the settings window, and keeping
 * aside and reporting settings that cannot be read or saved. Buttons, actions and alerts are found
 * by their exact shown text, so these tests follow the English strings.
 */
#include "support/AppTestSupport.h"

#include "app/MirvelApp.h"
#include "detection/MeetingDetector.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "platform/DiskSpace.h"
#include "platform/Folders.h"
#include "platform/SettingsStore.h"
#include "support/MemoryKeyring.h"
#include "support/PrivateSettingsStore.h"
#include "support/ScratchMount.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"
#include "transcription/WhisperModelFiles.h"
#include "transcription/WhisperModelManager.h"
#include "views/mainwindow/ContentView.h"
#include "views/onboarding/OnboardingView.h"
#include "views/recordings/RecordingsListView.h"
#include "views/settings/SettingsView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocument>
#include "views/recordings/RecordingListModel.h"
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {
class LaunchTest : public ::testing::Test {
protected:
    // The library folder is emptied before each test, so recordings saved by an earlier test are
    // not loaded and counts such as one recording hold.
    void SetUp() override { QDir(RecordingStore::libraryFolderIn(TestSupport::folders())).removeRecursively(); }

    // A flag that was never written counts as not completed.
    bool completed() const { return programSettings.boolValue(OnboardingView::completedKey).value_or(false); }

    // Returns the first push button under the owner with exactly this text, or null. Callers use
    // the result without a check.
    static QPushButton* button(QWidget* owner, const QString& text)
    {
        for (QPushButton* candidate : owner->findChildren<QPushButton*>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }

    // Each test gets fresh settings and a fresh keyring, because the fixture is constructed anew
    // for every test.
    PrivateSettingsStore programSettings;
    MemoryKeyring keyring;
};
}

TEST_F(LaunchTest, FirstRunOpensOnboardingLoadsTheLibraryAndStartsDetection)
{
    // Saved through a separate store before the app exists, so the app can only find it by loading
    // the library from disk.
    RecordingStore earlier{TestSupport::folders()};
    earlier.save(AppTest::meeting(QStringLiteral("From last week"), QDateTime::currentDateTimeUtc().addDays(-7), 60));

    MirvelApp app(programSettings, keyring, TestSupport::folders());
    app.show();
    // No completed flag has been written, so the first start must open the onboarding at its
    // welcome step, as a window-modal sheet.
    ASSERT_NE(app.onboarding(), nullptr);
    EXPECT_TRUE(app.onboarding()->isVisible());
    EXPECT_EQ(app.onboarding()->step(), OnboardingView::OnboardingStep::welcome);
    EXPECT_EQ(app.onboarding()->windowModality(), Qt::WindowModal);
    // The library loads asynchronously, hence the wait. The list view's model must then show the
    // same single row.
    ASSERT_TRUE(AppTest::waitUntil([&] { return app.recordings().recordings().size() == 1; }));
    EXPECT_EQ(app.mainWindow()->recordingsList()->model()->rowCount(), 1);
    EXPECT_TRUE(AppTest::waitUntil([&] { return app.detector().isPolling(); }));
    EXPECT_FALSE(app.mainWindow()->selected());

    // Closing the sheet without finishing leaves the flag false.
    app.onboarding()->reject();
    EXPECT_FALSE(completed());
}

// The extracted audio a killed program left is removed at the next start,
// with the job's folder; a file of the user's of the audio's name stays.
TEST_F(LaunchTest, AudioLeftByAKilledProgramIsRemovedAtStart)
{
    // A recording with its own media file, plus a job folder inside the recording's folder holding
    // partial extracted audio.
    RecordingStore earlier{TestSupport::folders()};
    Recording interrupted = AppTest::meeting(QStringLiteral("Cut off"), QDateTime::currentDateTimeUtc().addDays(-1), 60);
    interrupted.mediaFilename = QStringLiteral("recording.m4a");
    earlier.save(interrupted);
    TestSupport::writeFile(earlier.mediaPath(interrupted), "media");
    const QString jobFolder = earlier.folderPath(interrupted.id) + QStringLiteral("/.transcription-Ab3xZ9");
    TestSupport::writeFile(jobFolder + QStringLiteral("/audio.m4a"), "partial");
    // This file has the extracted audio's name but sits directly in the recording's folder, so it
    // belongs to the user and must survive.
    const QString usersOwn = earlier.folderPath(interrupted.id) + QStringLiteral("/audio.m4a");
    TestSupport::writeFile(usersOwn, "the user's");

    MirvelApp app(programSettings, keyring, TestSupport::folders());
    app.show();
    // Only the job folder is removed. Both the media and the user's same-named file keep their
    // bytes.
    EXPECT_TRUE(AppTest::waitUntil([&] { return !QFileInfo::exists(jobFolder); }));
    EXPECT_EQ(TestSupport::readFile(earlier.mediaPath(interrupted)), "media");
    EXPECT_EQ(TestSupport::readFile(usersOwn), "the user's");
}

TEST_F(LaunchTest, SkipCompletesOnboardingAndTheWelcomeTourReopensIt)
{
    {
        MirvelApp app(programSettings, keyring, TestSupport::folders());
        app.show();
        ASSERT_NE(app.onboarding(), nullptr);
        // Skipping sets the flag at once. The sheet's disappearance is waited for because it
        // closes after the click returns.
        button(app.onboarding(), QStringLiteral("Skip setup"))->click();
        EXPECT_TRUE(completed());
        EXPECT_TRUE(AppTest::waitUntil([&] { return app.onboarding() == nullptr; }));
    }

    MirvelApp app(programSettings, keyring, TestSupport::folders());
    app.show();
    // The completed flag written by the first app keeps the second start from opening the
    // onboarding.
    EXPECT_EQ(app.onboarding(), nullptr);

    app.showSettings();
    ASSERT_NE(app.settingsWindow(), nullptr);
    // Reopening the tour clears the completed flag and opens the sheet again.
    button(app.settingsWindow(), QStringLiteral("Show Welcome Tour"))->click();
    EXPECT_FALSE(completed());
    ASSERT_NE(app.onboarding(), nullptr);

    // A second request while the sheet is open keeps it at its step.
    OnboardingView* open = app.onboarding();
    // With the sheet moved to its last step, a second request must return the same sheet and leave
    // it at that step. Skip is hidden there, and finishing sets the flag again.
    open->advance(OnboardingView::OnboardingStep::done);
    button(app.settingsWindow(), QStringLiteral("Show Welcome Tour"))->click();
    EXPECT_EQ(app.onboarding(), open);
    EXPECT_EQ(open->step(), OnboardingView::OnboardingStep::done);
    EXPECT_EQ(button(open, QStringLiteral("Skip setup"))->isVisibleTo(open), false);
    button(open, QStringLiteral("Start using Mirvel"))->click();
    EXPECT_TRUE(completed());
}

TEST_F(LaunchTest, OnboardingBackFollowsThePathTaken)
{
    MirvelApp app(programSettings, keyring, TestSupport::folders());
    app.show();
    OnboardingView& onboarding = *app.onboarding();
    using Step = OnboardingView::OnboardingStep;
    // Back returns to the setup step of the path that was chosen, local here and cloud below,
    // rather than to one fixed step.
    onboarding.choosePath(OnboardingView::OnboardingPath::local);
    onboarding.advance(Step::permissions);
    onboarding.goBack();
    EXPECT_EQ(onboarding.step(), Step::localSetup);
    onboarding.goBack();
    onboarding.choosePath(OnboardingView::OnboardingPath::cloud);
    onboarding.advance(Step::permissions);
    onboarding.goBack();
    EXPECT_EQ(onboarding.step(), Step::cloudSetup);
    // Once the sheet is back at welcome, Back leaves it there and its button is hidden.
    onboarding.advance(Step::welcome);
    onboarding.goBack();
    EXPECT_EQ(onboarding.step(), Step::welcome);
    EXPECT_FALSE(button(&onboarding, QStringLiteral("Back"))->isVisibleTo(&onboarding));
}

TEST_F(LaunchTest, DetectionOffStartsNoPollButTheLibraryStillLoads)
{
    // Detection is switched off through its settings key. The library must still load, and no
    // onboarding opens because the flag is set.
    programSettings.setBool(QStringLiteral("meetingDetectionEnabled"), false);
    programSettings.setBool(OnboardingView::completedKey, true);
    RecordingStore earlier{TestSupport::folders()};
    earlier.save(AppTest::meeting(QStringLiteral("Kept"), QDateTime::currentDateTimeUtc(), 60));

    MirvelApp app(programSettings, keyring, TestSupport::folders());
    app.show();
    ASSERT_TRUE(AppTest::waitUntil([&] { return app.recordings().recordings().size() == 1; }));
    EXPECT_FALSE(app.detector().isPolling());
    EXPECT_EQ(app.onboarding(), nullptr);
}

TEST_F(LaunchTest, MenuCommandsCarryTheirShortcutsAndStates)
{
    programSettings.setBool(OnboardingView::completedKey, true);
    MirvelApp app(programSettings, keyring, TestSupport::folders());
    app.show();
    QMenuBar* menus = app.mainWindow()->menuBar();
    // The menu actions are looked up by object name, so these checks hold whatever their shown
    // text is.
    auto* import = menus->findChild<QAction*>(QStringLiteral("importAction"));
    auto* settings = menus->findChild<QAction*>(QStringLiteral("settingsAction"));
    auto* check = menus->findChild<QAction*>(QStringLiteral("checkForUpdatesAction"));
    ASSERT_TRUE(import && settings && check);
    EXPECT_EQ(import->text(), QStringLiteral("Import Audio or Video…"));
    EXPECT_EQ(import->shortcut(), QKeySequence(QStringLiteral("Ctrl+I")));
    EXPECT_TRUE(import->isEnabled());
    EXPECT_EQ(settings->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_FALSE(check->isEnabled());  // no update feed in this build

    settings->trigger();
    ASSERT_NE(app.settingsWindow(), nullptr);
    // Matches the minimum size the settings view sets in its constructor.
    EXPECT_GE(app.settingsWindow()->minimumWidth(), 640);

    // Asked for again while minimized, the same window comes back.
    SettingsView* window = app.settingsWindow();
    // The QPointer turns null only once the window object is destroyed, so the check at the end
    // proves Escape closed and deleted it.
    const QPointer<SettingsView> open = window;
    window->showMinimized();
    settings->trigger();
    EXPECT_EQ(app.settingsWindow(), window);
    // Asking again must un-minimise and show the existing window, not create a second one.
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());

    // Escape closes it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->tabs()->currentWidget(), Qt::Key_Escape);
    // Pumping lets the close and any deferred deletion run before the pointer is checked.
    TestSupport::pump(20);
    EXPECT_TRUE(open.isNull());
}

namespace {
// Every message box open anywhere in the program.
QList<QMessageBox*> openAlerts()
{
    // allWidgets also returns hidden widgets, so only visible boxes are counted as open.
    QList<QMessageBox*> open;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            open.append(box);
    return open;
}

// A message box's informative text as set from plain text.
QString shownAsWritten(const QString& text)
{
    // Expected texts are converted the same way, because the alerts hold their informative text in
    // this converted form.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void screenshot(QWidget& widget, const QString& name)
{
    // Screenshots are written only when this variable names a folder; otherwise nothing is saved.
    const QString folder = qEnvironmentVariable("MIRVEL_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
}

// One trailing comma must not cost the user every choice: the file is kept
// with its bytes, the user is told once which file, why and where it went,
// and only then does the first-run onboarding open.
TEST_F(LaunchTest, UnreadableSettingsAreKeptAsideAndToldBeforeTheOnboarding)
{
    QTemporaryDir folder(TestSupport::temporaryRoot() + QStringLiteral("/config-XXXXXX"));
    const QString path = folder.path() + QStringLiteral("/mirvel/settings.json");
    const QByteArray damaged =
        "{\n  \"transcriptionSource\": \"localWhisper\",\n  \"mirvel.onboarding.completed\": true,\n}\n";
    TestSupport::writeFile(path, damaged);
    SettingsStore settings(path);
    // The store detects the damage when it is constructed and reports where it moved the file.
    ASSERT_TRUE(settings.unreadableFile().has_value());
    const QString keptAs = settings.unreadableFile()->keptAs;

    MirvelApp app(settings, keyring, TestSupport::folders());
    app.show();
    // The alert must be the only one, parented to the main window, and it must come before the
    // onboarding. The sheet only opens after OK.
    ASSERT_TRUE(AppTest::waitUntil([] { return !openAlerts().isEmpty(); }));
    ASSERT_EQ(openAlerts().size(), 1);
    QMessageBox* alert = openAlerts().first();
    EXPECT_EQ(alert->text(), QStringLiteral("Mirvel couldn't read its settings"));
    EXPECT_EQ(alert->informativeText(), shownAsWritten(
              QStringLiteral("The settings file %1 could not be read: object is missing after a comma (line 4, column 1).\n\n"
                             "Mirvel started with the default settings and kept the file as %2. To get your settings "
                             "back, fix that file and move it back to %1 while Mirvel is closed.")
                  .arg(path, keptAs)));
    EXPECT_EQ(alert->parentWidget(), app.mainWindow());
    screenshot(*alert, QStringLiteral("settings-unreadable"));
    EXPECT_EQ(app.onboarding(), nullptr);

    AppTest::clickButton(alert, QStringLiteral("OK"));
    ASSERT_TRUE(AppTest::waitUntil([&] { return app.onboarding() != nullptr; }));
    // The kept file holds exactly the original bytes.
    EXPECT_EQ(TestSupport::readFile(keptAs), damaged);
    // Told once: the window appearing again asks nothing.
    app.onMainWindowAppear();
    EXPECT_TRUE(openAlerts().isEmpty());
}

// A setting that cannot be saved shows its saved value again and says why, in
// the words of every full-disk failure; repeated failures share one alert.
TEST_F(LaunchTest, ASettingThatCannotBeSavedSaysSoAndShowsItsSavedValue)
{
    QTemporaryDir folder(TestSupport::temporaryRoot() + QStringLiteral("/config-XXXXXX"));
    // A small mounted file system lets the test fill the settings folder or make it read-only.
    // Without root it cannot be mounted, and the test is skipped.
    ScratchMount disk(folder.path() + QStringLiteral("/mirvel"), 64);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    SettingsStore settings(folder.path() + QStringLiteral("/mirvel/settings.json"));
    // Written while the disk still has room, so the app starts without onboarding.
    settings.setBool(OnboardingView::completedKey, true);
    MirvelApp app(settings, keyring, TestSupport::folders());
    app.show();
    app.showSettings();
    QCheckBox* recordScreen = nullptr;
    for (QCheckBox* box : app.settingsWindow()->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("Record screen video by default"))
            recordScreen = box;
    ASSERT_NE(recordScreen, nullptr);
    ASSERT_TRUE(recordScreen->isChecked());

    // With the disk full, the click's save fails. The box springs back to checked and the
    // preference keeps its saved value of true.
    disk.fill();
    recordScreen->click();
    EXPECT_TRUE(recordScreen->isChecked());
    EXPECT_EQ(app.preferences().recordScreen(), true);
    ASSERT_TRUE(AppTest::waitUntil([] { return !openAlerts().isEmpty(); }));
    // A second failing click while the alert is open must not add another alert. processEvents
    // gives any second alert the chance to appear before counting.
    recordScreen->click();
    QApplication::processEvents();
    ASSERT_EQ(openAlerts().size(), 1);
    QMessageBox* alert = openAlerts().first();
    EXPECT_EQ(alert->text(), QStringLiteral("Couldn't save the setting"));
    // The expected text comes from the same helper the other full-disk failures use.
    const QString diskFull = DiskSpace::notEnoughSpaceText(folder.path() + QStringLiteral("/mirvel"));
    EXPECT_TRUE(diskFull.startsWith(QStringLiteral("There isn't enough free space in ")));
    EXPECT_EQ(alert->informativeText(), shownAsWritten(diskFull));
    screenshot(*alert, QStringLiteral("settings-not-saved"));
    AppTest::clickButton(alert, QStringLiteral("OK"));
    EXPECT_TRUE(AppTest::waitUntil([] { return openAlerts().isEmpty(); }));
}

// A start writes no setting: a settings folder that is full, then read-only,
// says nothing at launch, even with a Whisper model on disk that the settings
// do not list, which is found all the same. A change that cannot be saved
// before the main window shows is told over it once it shows (an alert opened
// before it came up behind it), and the onboarding waits for that alert.
TEST_F(LaunchTest, AStartWritesNoSettingAndTellsAFailureOverTheMainWindow)
{
    QTemporaryDir folder(TestSupport::temporaryRoot() + QStringLiteral("/config-XXXXXX"));
    ScratchMount disk(folder.path() + QStringLiteral("/mirvel"), 64);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    const QString path = folder.path() + QStringLiteral("/mirvel/settings.json");
    // An empty JSON object has no completed flag, so every start below opens the onboarding.
    TestSupport::writeFile(path, "{}");
    // Each required file is enough for the model to count as installed, although the settings do
    // not list it.
    const QString model = WhisperModelManager::modelFolderIn(TestSupport::folders()) + QStringLiteral("/openai_whisper-tiny");
    // The guard removes the model folder even when an assertion ends the test early.
    const auto removeModel = qScopeGuard([&model] { QDir(model).removeRecursively(); });
    for (const QString& file : WhisperModelFiles::requiredFiles())
        TestSupport::writeFile(model + u'/' + file, "{}");

    // The same start is checked twice: once with the disk full, then read-only. After the loop the
    // disk stays read-only.
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "full");
        if (readOnly)
            disk.makeReadOnly();
        else
            disk.fill();
        SettingsStore settings(path);
        MirvelApp app(settings, keyring, TestSupport::folders());
        app.show();
        ASSERT_TRUE(AppTest::waitUntil([&] { return app.onboarding() != nullptr; }));
        // The pump gives a late failure alert time to appear. None may appear, and the file must
        // still read back unchanged.
        TestSupport::pump(200);
        EXPECT_TRUE(openAlerts().isEmpty());
        EXPECT_TRUE(app.whisperModels().isInstalled(LocalWhisperModel::tiny));
        EXPECT_EQ(TestSupport::readFile(path), "{}");
    }

    SettingsStore settings(path);
    MirvelApp app(settings, keyring, TestSupport::folders());
    // This change is made before the window shows. Its save fails on the read-only disk, and its
    // alert must wait for the main window and lie over it.
    app.preferences().setRecordScreen(false);
    app.show();
    ASSERT_TRUE(AppTest::waitUntil([] { return !openAlerts().isEmpty(); }));
    ASSERT_EQ(openAlerts().size(), 1);
    QMessageBox* alert = openAlerts().first();
    EXPECT_EQ(alert->text(), QStringLiteral("Couldn't save the setting"));
    EXPECT_EQ(alert->informativeText(),
              shownAsWritten(QStringLiteral("Mirvel couldn't write %1: Read-only file system.").arg(path)));
    EXPECT_EQ(alert->parentWidget(), app.mainWindow());
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_EQ(app.onboarding(), nullptr);
    AppTest::clickButton(alert, QStringLiteral("OK"));
    // The onboarding opens only after the alert is dismissed.
    EXPECT_TRUE(AppTest::waitUntil([&] { return app.onboarding() != nullptr; }));
}

// The program itself, started on a damaged settings file in a folder an
// earlier version made readable by everyone: the file's bytes are kept aside
// and Mirvel's folders become the user's alone.
TEST_F(LaunchTest, TheProgramKeepsADamagedSettingsFileAndMakesItsFoldersPrivate)
{
    const QString config = TestSupport::folders().configuration + QStringLiteral("/mirvel");
    const QByteArray damaged = "{\"transcriptionSource\": \"localWhisper\",}";
    TestSupport::writeFile(config + QStringLiteral("/settings.json"), damaged);
    // These flags give the folder mode 0705, which others can read and enter. The program must
    // tighten it and the data folder to 0700.
    QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // Kept copies are named after the settings file, with an unreadable- suffix.
    const auto keptFiles = [&config] {
        return QDir(config).entryList({QStringLiteral("settings.json.unreadable-*")}, QDir::Files);
    };

    QProcess program;
    program.setProcessEnvironment(AppTest::programEnvironment());
    program.start(QStringLiteral(MIRVEL_PROGRAM), {});
    // Waits up to 20000 ms. The process is killed before anything is asserted, so a failed
    // assertion leaves nothing running.
    const bool kept = AppTest::waitUntil([&] { return !keptFiles().isEmpty(); }, 20000);
    program.kill();
    program.waitForFinished();
    ASSERT_TRUE(kept);
    ASSERT_EQ(keptFiles().size(), 1);
    EXPECT_EQ(TestSupport::readFile(config + QLatin1Char('/') + keptFiles().first()), damaged);
    EXPECT_EQ(TestSupport::fileMode(config), 0700);
    EXPECT_EQ(TestSupport::fileMode(TestSupport::folders().data + QStringLiteral("/Mirvel")), 0700);
}

// The program itself on a settings file that is no file: a FIFO once hung the
// start with no window (and its instance lock then refused every later start),
// a link to /dev/zero aborted it. Each is kept aside unread and the program runs.
TEST_F(LaunchTest, TheProgramStartsPastASettingsFileThatIsNoRegularFile)
{
    const QString config = TestSupport::folders().configuration + QStringLiteral("/mirvel");
    const QString path = config + QStringLiteral("/settings.json");
    const auto keptEntries = [&config] {
        // QDir::System is needed for the listing to include a FIFO or a link to a device.
        return QDir(config).entryList({QStringLiteral("settings.json.unreadable-*")}, QDir::AllEntries | QDir::System);
    };
    // The guard removes the config folder at the end, so later tests do not start on these
    // entries.
    const auto cleanUp = qScopeGuard([&config] { QDir(config).removeRecursively(); });
    const struct {
        const char* name;
        std::function<bool()> make;
    } cases[] = {
        {"a FIFO", [&path] { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
        {"a link to /dev/zero", [&path] { return QFile::link(QStringLiteral("/dev/zero"), path); }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each case starts from an empty config folder holding only the entry under test.
        QDir(config).removeRecursively();
        QDir().mkpath(config);
        ASSERT_TRUE(entry.make());

        QProcess program;
        program.setProcessEnvironment(AppTest::programEnvironment());
        program.start(QStringLiteral(MIRVEL_PROGRAM), {});
        const bool kept = AppTest::waitUntil([&] { return !keptEntries().isEmpty(); }, 20000);
        // waitForFinished returns false on its 2000 ms timeout, so "running" means the program was
        // still alive after setting the entry aside.
        const bool running = kept && !program.waitForFinished(2000);
        program.kill();
        program.waitForFinished();
        EXPECT_TRUE(kept) << "the program never got past reading its settings";
        // On failure, the program's standard error is printed with the message.
        EXPECT_TRUE(running) << "the program ended: " << program.readAllStandardError().toStdString();
    }
}
