// Return in the onboarding under GNOME, on the test X server: Qt's GNOME theme
// lets Return press whichever button has the keyboard focus, so where the focus
// rests decides what one Return does. Each step gets one Return, typed into the
// dialog's window as the X server delivers it.
#include "views/onboarding/OnboardingView.h"

#include "languagemodels/MLXModelManager.h"
#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "support/TestFolders.h"
#include "transcription/WhisperModelFiles.h"
#include "transcription/WhisperModelManager.h"
#include "views/onboarding/CloudSetupStep.h"
#include "views/onboarding/LocalSetupStep.h"

#include "SettingsTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

namespace {
using Step = OnboardingView::OnboardingStep;

class OnboardingKeysTest : public SettingsTabTest {
protected:
    void SetUp() override
    {
        SettingsTabTest::SetUp();
        // The model the local step recommends is on disk, so its default button continues.
        QDir(WhisperModelManager::modelFolderIn(TestSupport::folders())).removeRecursively();
        const QString model = WhisperModelManager::modelFolderIn(TestSupport::folders()) + u'/'
                              + rawValue(LocalSetupStep::recommendedModel(LocalSetupStep::physicalMemoryGB()));
        for (const QString& file : WhisperModelFiles::requiredFiles())
            TestSupport::writeFile(model + u'/' + file, "{}");
        whisperModels.refresh();

        mainWindow.resize(900, 600);
        mainWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
        view.open();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    }
    void TearDown() override
    {
        QDir(WhisperModelManager::modelFolderIn(TestSupport::folders())).removeRecursively();
        SettingsTabTest::TearDown();
    }

    // One press of Return, through the window as a keyboard's would come, and
    // what it set going given time to end (the local step's Continue passes
    // through the model manager's event loop first).
    void pressReturn(const char* name)
    {
        const Step before = view.step();
        QTest::keyClick(view.windowHandle(), Qt::Key_Return);
        for (int waited = 0; waited < 5000 && view.step() == before && !completed(); waited += 10)
            TestSupport::pump(10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        shoot(name);
    }

    void shoot(const char* name)
    {
        const QString shots = qEnvironmentVariable("MIRVEL_SCREENSHOT_DIR");
        if (shots.isEmpty())
            return;
        TestSupport::pump(300);  // the permission checks answer from a worker thread
        view.grab().save(shots + QStringLiteral("/onboarding-gnome-%1.png").arg(QLatin1String(name)));
    }

    bool completed() const { return store.boolValue(OnboardingView::completedKey).value_or(false); }

    HttpClient http;
    ModelHubClient hub{http, store};
    WhisperModelManager whisperModels{hub, store, TestSupport::folders()};
    MLXModelManager localModels{hub, TestSupport::folders()};
    QMainWindow mainWindow;
    OnboardingView view{whisperModels, localModels, keys, prefs, store, &mainWindow};
};
}

// The test reproduces what the desktop does only when Qt chose its GNOME
// theme: there a focused plain button takes Return for itself.
TEST_F(OnboardingKeysTest, TheGnomeThemeLetsAFocusedButtonTakeReturn)
{
    ASSERT_EQ(qgetenv("XDG_CURRENT_DESKTOP"), QByteArray("GNOME"));
    QDialog dialog;
    auto* plain = new QPushButton(QStringLiteral("Plain"), &dialog);
    plain->setAutoDefault(false);
    int pressed = 0;
    QObject::connect(plain, &QPushButton::clicked, [&pressed] { ++pressed; });
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    plain->setFocus();
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(pressed, 1);
}

TEST_F(OnboardingKeysTest, ReturnPressesEachLocalStepsDefaultButton)
{
    shoot("1-welcome");
    pressReturn("2-path");
    ASSERT_EQ(view.step(), Step::pickPath) << "Return on the welcome step did not press Get Started";
    EXPECT_FALSE(completed());

    pressReturn("3-local");
    ASSERT_EQ(view.step(), Step::localSetup);
    EXPECT_EQ(view.path(), OnboardingView::OnboardingPath::local);

    pressReturn("5-permissions");
    ASSERT_EQ(view.step(), Step::permissions);
    EXPECT_EQ(store.stringValue(Setting::transcriptionSource.key), QStringLiteral("localWhisper"));

    pressReturn("6-done");
    ASSERT_EQ(view.step(), Step::done) << "Return on the permissions step did not press Continue";

    pressReturn("7-closed");
    EXPECT_TRUE(completed());
}

TEST_F(OnboardingKeysTest, ReturnInTheKeyFieldSavesTheKey)
{
    view.choosePath(OnboardingView::OnboardingPath::cloud);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* cloud = qobject_cast<CloudSetupStep*>(view.currentStepView());
    ASSERT_NE(cloud, nullptr);
    TestSupport::pump(50);
    EXPECT_EQ(QApplication::focusWidget(), cloud->field());
    for (const char c : QByteArray("sk-ant-typed"))
        QTest::keyClick(view.windowHandle(), c);
    shoot("4-cloud");
    pressReturn("5-cloud-saved");
    EXPECT_EQ(keys.read(KeyStore::anthropicAccount), QStringLiteral("sk-ant-typed"));
    EXPECT_EQ(view.step(), Step::permissions);
    EXPECT_FALSE(completed());
}
