#include "views/onboarding/CloudSetupStep.h"
#include "views/onboarding/LocalSetupStep.h"
#include "views/onboarding/OnboardingView.h"
#include "views/onboarding/PermissionsStep.h"

#include "languagemodels/MLXModelManager.h"
#include "platform/Folders.h"
#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "platform/ServiceHosts.h"
#include "support/FakeApiServer.h"
#include "support/FakeModelHub.h"
#include "transcription/WhisperModelManager.h"
#include "views/settings/EnginesAndKeysTab.h"

#include "SettingsTestSupport.h"
#include "support/AppTestSupport.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {
using Step = OnboardingView::OnboardingStep;
using Provider = CloudSetupStep::ApiProvider;

class OnboardingTest : public SettingsTabTest {
protected:
    void SetUp() override
    {
        SettingsTabTest::SetUp();
        QDir(WhisperModelManager::modelFolderIn(TestSupport::folders())).removeRecursively();
    }
    // Presses the visible button of the current step with that text.
    void press(const QString& text)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        press(*view.currentStepView(), text);
    }
    static void press(const QWidget& step, const QString& text)
    {
        QAbstractButton* found = button(step, text);
        ASSERT_NE(found, nullptr) << text.toStdString();
        found->click();
    }
    void shoot(const QString& name)
    {
        const QString shots = qEnvironmentVariable("MIRVEL_SCREENSHOT_DIR");
        if (shots.isEmpty())
            return;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TestSupport::pump(30);
        view.grab().save(shots + QStringLiteral("/onboarding-%1.png").arg(name));
    }

    HttpClient http;
    ModelHubClient hub{http, store};
    WhisperModelManager whisperModels{hub, store, TestSupport::folders()};
    MLXModelManager localModels{hub, TestSupport::folders()};
    OnboardingView view{whisperModels, localModels, keys, prefs, store};
};
}

TEST_F(OnboardingTest, MemoryDecidesTheRecommendedModel)
{
    const struct {
        double gib;
        int whole;
        LocalWhisperModel model;
    } cases[] = {
        {0, 0, LocalWhisperModel::small},       {7.4, 7, LocalWhisperModel::small},
        {7.6, 8, LocalWhisperModel::medium},    {8, 8, LocalWhisperModel::medium},
        {15.4, 15, LocalWhisperModel::medium},  {15.5, 16, LocalWhisperModel::largeV3Turbo},
        {16, 16, LocalWhisperModel::largeV3Turbo},
    };
    for (const auto& c : cases) {
        const int whole = LocalSetupStep::wholeGB(quint64(c.gib * double(1ull << 30)));
        EXPECT_EQ(whole, c.whole) << c.gib;
        EXPECT_EQ(LocalSetupStep::recommendedModel(whole), c.model) << c.gib;
    }
}

TEST_F(OnboardingTest, KeyFormByProvider)
{
    const struct {
        Provider provider;
        const char* key;
        bool accepted;
    } cases[] = {
        {Provider::openAI, "sk-abc", true},      {Provider::openAI, "sk-ant-abc", true},
        {Provider::anthropic, "sk-ant-abc", true}, {Provider::anthropic, "sk-abc", false},
        {Provider::anthropic, "SK-ANT-abc", false}, {Provider::openAI, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CloudSetupStep::formProblem(c.provider, QString::fromUtf8(c.key)).isEmpty(), c.accepted) << c.key;
    EXPECT_EQ(CloudSetupStep::formProblem(Provider::anthropic, QStringLiteral("sk-1")),
              QStringLiteral("That doesn't look like a valid Anthropic Claude key. Anthropic keys start with sk-ant-; "
                             "OpenAI keys start with sk-."));
}

TEST_F(OnboardingTest, CloudPathStoresTheTrimmedKeyAndReachesTheEnd)
{
    view.show();
    shoot(QStringLiteral("1-welcome"));
    press(QStringLiteral("Get Started"));
    shoot(QStringLiteral("2-path"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    view.currentStepView()->findChildren<QPushButton*>().at(1)->click();  // the cloud card's Continue
    ASSERT_EQ(view.step(), Step::cloudSetup);
    auto* cloud = qobject_cast<CloudSetupStep*>(view.currentStepView());
    cloud->field()->setText(QStringLiteral("   "));
    cloud->saveKey();
    EXPECT_TRUE(cloud->error().contains(QStringLiteral("Anthropic Claude")));
    shoot(QStringLiteral("3-cloud"));
    cloud->setProvider(Provider::openAI);
    cloud->field()->setText(QStringLiteral(" sk-ant-key\n"));
    cloud->saveKey();
    EXPECT_EQ(keys.read(KeyStore::openAIAccount), QStringLiteral("sk-ant-key"));
    EXPECT_EQ(keys.read(KeyStore::anthropicAccount), std::nullopt);
    EXPECT_TRUE(keys.hasOpenAI());
    ASSERT_EQ(view.step(), Step::permissions);

    view.goBack();
    EXPECT_EQ(view.step(), Step::cloudSetup);
    view.advance(Step::permissions);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qobject_cast<PermissionsStep*>(view.currentStepView())->continueButton()->click();
    ASSERT_EQ(view.step(), Step::done);
    shoot(QStringLiteral("6-done"));
    bool ready = false;
    for (QLabel* label : view.currentStepView()->findChildren<QLabel*>())
        ready = ready || label->text() == QStringLiteral("You're ready");
    EXPECT_TRUE(ready);
    press(QStringLiteral("Start using Mirvel"));
    EXPECT_EQ(store.boolValue(OnboardingView::completedKey), true);
    EXPECT_FALSE(store.contains(Setting::transcriptionSource.key));
}

TEST_F(OnboardingTest, LocalPathStoresTheChoiceAndLaterStoresNoKey)
{
    view.show();
    press(QStringLiteral("Get Started"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    view.currentStepView()->findChildren<QPushButton*>().at(0)->click();  // the local card's Continue
    ASSERT_EQ(view.step(), Step::localSetup);
    auto* local = qobject_cast<LocalSetupStep*>(view.currentStepView());
    EXPECT_EQ(local->primaryButtonTitle(), QStringLiteral("Download && Continue"));
    local->select(LocalWhisperModel::base);
    shoot(QStringLiteral("4-local"));
    press(QStringLiteral("I'll do this later"));
    EXPECT_EQ(store.stringValue(Setting::localWhisperModel.key), QStringLiteral("openai_whisper-base"));
    EXPECT_EQ(store.stringValue(Setting::transcriptionSource.key), QStringLiteral("localWhisper"));
    EXPECT_FALSE(whisperModels.isAnyDownloading());
    ASSERT_EQ(view.step(), Step::permissions);
    shoot(QStringLiteral("5-permissions"));
    view.goBack();
    EXPECT_EQ(view.step(), Step::localSetup);
}

// The step offers the model Automatic will run on, whatever the memory, and
// Settings' Automatic row offers the same one.
TEST_F(OnboardingTest, LocalStepOffersTheQwenModelAutomaticUsesAndSaysWhatNotesRunOn)
{
    const auto placeModel = [](const char* name) {
        const QString folder =
            TestSupport::folders().cache + QStringLiteral("/models/mlx-community/") + QLatin1String(name);
        QDir().mkpath(folder);
        for (const char* file : {"config.json", "tokenizer.json", "model.safetensors"})
            TestSupport::writeFile(folder + u'/' + QLatin1String(file), "{}");
    };
    const auto removeModels = [] {
        QDir(TestSupport::folders().cache + QStringLiteral("/models/mlx-community")).removeRecursively();
    };
    const auto notesLine = [](const LocalSetupStep& step) {
        for (QLabel* label : step.findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("Notes and chat")))
                return label->text();
        return QString();
    };
    removeModels();
    const auto cleanUp = qScopeGuard(removeModels);
    const struct {
        const char* name;
        QList<const char*> onDisk;
        int memoryGB;
        const char* line;
        bool offersDownload;
    } cases[] = {
        {"nothing on disk, 8 GB", {}, 8,
         "Notes and chat will run on Qwen3 4B on this computer once it is downloaded. Until then they need an OpenAI "
         "or Anthropic API key.", true},
        {"nothing on disk, 24 GB", {}, 24,
         "Notes and chat will run on Qwen3 4B on this computer once it is downloaded. Until then they need an OpenAI "
         "or Anthropic API key.", true},
        {"4B on disk", {"Qwen3-4B-4bit"}, 24, "Notes and chat will run on Qwen3 4B on this computer.", false},
        {"8B on disk", {"Qwen3-8B-4bit"}, 8, "Notes and chat will run on Qwen3 8B on this computer.", false},
        {"both on disk", {"Qwen3-8B-4bit", "Qwen3-4B-4bit"}, 24, "Notes and chat will run on Qwen3 4B on this computer.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        removeModels();
        for (const char* model : c.onDisk)
            placeModel(model);
        MLXModelManager models{hub, TestSupport::folders()};
        LocalSetupStep step(whisperModels, models, prefs, keys, [] {}, c.memoryGB);
        EXPECT_EQ(notesLine(step), QString::fromUtf8(c.line));
        const auto offered = [&step](const char* title) {
            QAbstractButton* download = button(step, QString::fromUtf8(title));
            return download && download->isVisibleTo(&step);
        };
        EXPECT_EQ(offered("Download (2.3 GB)"), c.offersDownload);
        EXPECT_FALSE(offered("Download (4.6 GB)"));

        MLXModelManager settingsModels{hub, TestSupport::folders()};
        EXPECT_EQ(EnginesAndKeysTab::automaticLocalModel(settingsModels), EnginesAndKeysTab::automaticLocalModel(models));
    }

    ASSERT_TRUE(keys.write(QStringLiteral("sk-1"), KeyStore::openAIAccount));
    EXPECT_EQ(LocalSetupStep::notesEngineLine(keys, MLXQwenVariant::qwen3_8B, true),
              QStringLiteral("Notes and chat use your stored API key; Qwen3 8B takes over when no key is set."));
}

TEST_F(OnboardingTest, AFailedDownloadSaysWhyOnTheStepAndARunningOneCanBeCancelled)
{
    FakeApiServer server;  // knows no repository at first
    store.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server.baseUrl());
    view.show();
    view.choosePath(OnboardingView::OnboardingPath::local);
    auto* local = qobject_cast<LocalSetupStep*>(view.currentStepView());
    ASSERT_TRUE(local);
    local->select(LocalWhisperModel::tiny);
    const auto waitForDownload = [this] {
        for (int i = 0; i < 500 && whisperModels.isAnyDownloading(); ++i)
            TestSupport::pump(10);
    };
    const auto shownStatus = [local] {
        for (QLabel* label : local->findChildren<QLabel*>())
            if (label->isVisible() && label->text().startsWith(QStringLiteral("Download")))
                return label->text();
        return QString();
    };

    press(QStringLiteral("Download && Continue"));
    waitForDownload();
    EXPECT_EQ(view.step(), Step::localSetup);
    EXPECT_EQ(shownStatus(), QStringLiteral("Download failed: The model repository openai/whisper-tiny was not found "
                                            "on the model hub."));
    shoot(QStringLiteral("4-local-failed"));

    FakeApiServer::Reply slow = FakeApiServer::Reply::json(200, "[]");
    slow.delay = std::chrono::seconds(5);
    server.script("GET", "/api/models/openai/whisper-tiny/tree/main", slow);
    press(QStringLiteral("Download && Continue"));
    ASSERT_TRUE(whisperModels.isAnyDownloading());
    EXPECT_EQ(local->primaryButtonTitle(), QStringLiteral("Cancel"));
    EXPECT_EQ(shownStatus(), QStringLiteral("Downloading 0%…"));
    shoot(QStringLiteral("4-local-downloading"));
    press(QStringLiteral("Cancel"));
    waitForDownload();
    EXPECT_EQ(whisperModels.state(LocalWhisperModel::tiny).kind, WhisperModelManager::DownloadState::Kind::notDownloaded);
    EXPECT_EQ(shownStatus(), QString());
    EXPECT_EQ(local->primaryButtonTitle(), QStringLiteral("Download && Continue"));
    EXPECT_EQ(view.step(), Step::localSetup);
}

// A tour run again starts on the model chosen before, not on the recommended
// one, and leaving it with "I'll do this later" changes nothing; a first run
// starts on the recommended one.
TEST_F(OnboardingTest, ATourRunAgainStartsOnTheChosenModelAndLaterChangesNothing)
{
    {
        LocalSetupStep firstRun(whisperModels, localModels, prefs, keys, [] {}, 24);
        EXPECT_EQ(firstRun.selected(), LocalWhisperModel::largeV3Turbo);
    }
    prefs.setLocalWhisperModel(LocalWhisperModel::tiny);
    view.show();
    view.choosePath(OnboardingView::OnboardingPath::local);
    auto* local = qobject_cast<LocalSetupStep*>(view.currentStepView());
    ASSERT_TRUE(local);
    EXPECT_EQ(local->selected(), LocalWhisperModel::tiny);
    press(QStringLiteral("I'll do this later"));
    EXPECT_EQ(store.stringValue(Setting::localWhisperModel.key), QStringLiteral("openai_whisper-tiny"));
}

// While a model downloads, and when it has, every card, line and button of
// the step stays where it was, the same widget, shown.
TEST_F(OnboardingTest, ADownloadMovesNothingOnTheStep)
{
    FakeApiServer server;
    store.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server.baseUrl());
    FakeModelHub::serveWithWeights(server, "openai/whisper-tiny",
                                   {{"config.json", "{}"}, {"vocab.json", "{}"}, {"added_tokens.json", "{}"}},
                                   QByteArray(64 << 10, 't'), 12u << 20, 24u << 20);
    QWidget sheet;
    sheet.resize(760, 760);
    auto* layout = new QVBoxLayout(&sheet);
    auto* step = new LocalSetupStep(whisperModels, localModels, prefs, keys, [] {}, 4, &sheet);
    layout->addWidget(step);
    step->select(LocalWhisperModel::tiny);
    sheet.show();
    TestSupport::pump(50);
    QList<QWidget*> watched;
    for (QLabel* label : step->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            watched.append(label);
    for (QAbstractButton* pressable : step->findChildren<QAbstractButton*>())
        if (pressable->isVisible())
            watched.append(pressable);
    ASSERT_GT(watched.size(), 20);
    PlaceWatch watch(watched);

    const auto shootSheet = [&sheet](const char* name) {
        if (const QString shots = qEnvironmentVariable("MIRVEL_SCREENSHOT_DIR"); !shots.isEmpty())
            sheet.grab().save(shots + QStringLiteral("/onboarding-4-local-%1.png").arg(QLatin1String(name)));
    };
    shootSheet("before-download");

    press(*step, QStringLiteral("Download && Continue"));
    using Kind = WhisperModelManager::DownloadState::Kind;
    ASSERT_TRUE(AppTest::waitUntil(
        [this] { return whisperModels.state(LocalWhisperModel::tiny).kind == Kind::downloading; }, 5000));
    TestSupport::pump(150);
    shootSheet("during-download");
    ASSERT_TRUE(AppTest::waitUntil(
        [this] { return whisperModels.state(LocalWhisperModel::tiny).kind != Kind::downloading; }, 30000));
    TestSupport::pump(100);
    shootSheet("after-download");

    EXPECT_EQ(whisperModels.state(LocalWhisperModel::tiny).kind, Kind::downloaded);
    EXPECT_EQ(watch.firstChange(), "");
}

// The closing step promises notes only when something can write them, and
// only at Stop when they are written then.
TEST_F(OnboardingTest, TheClosingStepPromisesOnlyTheNotesThatWillCome)
{
    const struct {
        const char* name;
        bool key;
        bool automaticNotes;
        const char* text;
    } cases[] = {
        {"no key, no local model", false, true,
         "Hit the Record button in the toolbar when a meeting starts. For notes after you Stop, add an API key or "
         "download a Qwen3 model in Settings → Engines & Keys."},
        {"a key, notes after each recording", true, true,
         "Hit the Record button in the toolbar when a meeting starts. Notes show up after you Stop."},
        {"a key, notes when asked for", true, false,
         "Hit the Record button in the toolbar when a meeting starts. After you Stop, notes are one click away in "
         "the meeting's Notes tab."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.key) {
            ASSERT_TRUE(keys.write(QStringLiteral("sk-ant-1"), KeyStore::anthropicAccount));
        }
        prefs.setAutoGenerateNotes(c.automaticNotes);
        view.advance(Step::done);
        QStringList shown;
        for (QLabel* label : view.currentStepView()->findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("Hit the Record button")))
                shown.append(label->text());
        EXPECT_EQ(shown, QStringList{QString::fromUtf8(c.text)});
    }
}

TEST_F(OnboardingTest, AContinueFromAStepThatWasLeftMovesNothing)
{
    view.show();
    view.choosePath(OnboardingView::OnboardingPath::cloud);
    QPointer<CloudSetupStep> left = qobject_cast<CloudSetupStep*>(view.currentStepView());
    ASSERT_TRUE(left);
    view.goBack();
    ASSERT_EQ(view.step(), Step::pickPath);
    left->continueWithoutKey();  // still alive until the event loop deletes it
    EXPECT_EQ(view.step(), Step::pickPath);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(left.isNull());
}

TEST_F(OnboardingTest, SkipWritesOnlyTheFlag)
{
    view.show();
    view.advance(Step::cloudSetup);
    button(view, QStringLiteral("Skip setup"))->click();
    EXPECT_EQ(store.boolValue(OnboardingView::completedKey), true);
    EXPECT_EQ(keys.read(KeyStore::openAIAccount), std::nullopt);
    EXPECT_FALSE(store.contains(Setting::transcriptionSource.key));
    EXPECT_FALSE(store.contains(Setting::localWhisperModel.key));
}

TEST(PermissionsStepTest, CountsWhatTheChecksFindAndDropsLateAnswers)
{
    int continued = 0;
    bool microphone = false;
    PermissionsStep::Checks checks{[] { return true; }, [&microphone] { return microphone; }, [] { return false; }, {}};
    auto* step = new PermissionsStep(checks, [&continued] { ++continued; });
    step->show();
    TestSupport::pump(100);
    EXPECT_EQ(step->status().grantedCount(), 1);
    EXPECT_EQ(step->continueButton()->text(), QStringLiteral("Continue · 1 of 3 granted"));
    microphone = true;
    step->refresh();
    TestSupport::pump(100);
    EXPECT_EQ(step->status().grantedCount(), 2);
    step->continueButton()->click();
    EXPECT_EQ(continued, 1);

    step->refresh();
    delete step;  // the check's answer arrives after the step is gone
    TestSupport::pump(100);
}

// Where no sound settings program can be opened, Grant says what to do instead
// of doing nothing visible.
TEST(PermissionsStepTest, MicrophoneGrantWithoutASoundSettingsProgramSaysWhatToDo)
{
    const QTemporaryDir noPrograms;
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", noPrograms.path().toUtf8());
    PermissionsStep::Checks checks{[] { return true; }, [] { return false; }, [] { return true; }, {}};
    PermissionsStep step(checks, [] {});
    step.show();
    TestSupport::pump(100);
    // Screen and calendar are granted: the one Grant button is the microphone's.
    QList<QPushButton*> grants = step.findChildren<QPushButton*>();
    grants.removeIf([](const QPushButton* candidate) { return candidate->text() != QStringLiteral("Grant"); });
    ASSERT_EQ(grants.size(), 1);
    grants.front()->click();
    qputenv("PATH", savedPath);

    auto* box = step.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().contains(QStringLiteral("pavucontrol"))) << box->text().toStdString();
}
