#include "views/settings/EnginesAndKeysTab.h"

#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "platform/ServiceHosts.h"
#include "platform/SystemLanguageModel.h"
#include "views/settings/KeyBlock.h"
#include "views/settings/MLXVariantRow.h"

#include "SettingsTestSupport.h"
#include "support/AppTestSupport.h"
#include "support/FakeApiServer.h"
#include "support/FakeModelHub.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

namespace {
class FixedModel : public SystemLanguageModel {
public:
    explicit FixedModel(Availability availability) : m_availability(availability) {}
    Availability availability() const override { return m_availability; }
    QCoro::Task<QJsonObject> respond(QString, QString, QJsonObject) override { co_return QJsonObject(); }
    QCoro::Task<QString> respondText(QString, QString) override { co_return QString(); }

private:
    Availability m_availability;
};

class EnginesAndKeysTabTest : public SettingsTabTest {
protected:
    FixedModel unavailable{SystemLanguageModel::Availability::unsupportedSystem};
    HttpClient http;
    ModelHubClient hub{http, store};
    MLXModelManager localModels{hub, TestSupport::folders()};
};

QList<QFrame*> tierRows(const QWidget& tab)
{
    // Rebuilt rows show, and replaced ones go, from the event loop.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QFrame*> rows;
    for (QFrame* frame : tab.findChildren<QFrame*>(QStringLiteral("selectableCard"))) {
        if (frame->isVisibleTo(&tab))
            rows.append(frame);
    }
    return rows;
}

bool tierRowSelected(QFrame* row)
{
    return row->findChild<QRadioButton*>()->isChecked();
}

// The local model row's Download button, whatever size it names.
QAbstractButton* shownDownloadButton(const QWidget& tab)
{
    for (QAbstractButton* candidate : tab.findChildren<QAbstractButton*>())
        if (candidate->isVisible() && candidate->text().startsWith(QStringLiteral("Download (")))
            return candidate;
    return nullptr;
}
}

// The notice warns that Automatic has nothing to fall back on: no key, no
// system model and no downloaded Qwen3 model.
TEST_F(EnginesAndKeysTabTest, NoticeFollowsEngineKeysAndDownloadedModels)
{
    const FixedModel available(SystemLanguageModel::Availability::available);
    const QString reason = QStringLiteral(
        "Add an OpenAI or Anthropic API key in Settings → Engines & Keys, or download a Qwen3 model there.");
    const QString installed =
        MLXModelManager::candidateFoldersIn(TestSupport::folders(), repositoryID(MLXQwenVariant::qwen3_8B)).first();
    const struct {
        const char* engine;
        const char* openAIKey;  // nullptr: none stored
        const char* anthropicKey;
        bool modelAvailable;
        bool qwen8BOnDisk;
        bool noticeShown;
    } cases[] = {
        {"auto", nullptr, nullptr, false, false, true},
        {"auto", "", "", false, false, true},
        {"auto", "sk-1", nullptr, false, false, false},
        {"auto", nullptr, "sk-ant-1", false, false, false},
        {"auto", nullptr, nullptr, true, false, false},
        {"auto", nullptr, nullptr, false, true, false},
        {"somethingNew", nullptr, nullptr, false, false, true},
        {"appleFoundation", nullptr, nullptr, false, false, true},
        {"appleFoundation", "sk-1", "sk-ant-1", false, false, false},
        {"cloud", nullptr, nullptr, false, false, false},
        {"mlxQwen3-4B", nullptr, nullptr, false, false, false},
        {"mlxQwen3-8B", nullptr, nullptr, false, false, false},
    };
    for (const auto& c : cases) {
        keys.clearKey(KeyStore::openAIAccount);
        keys.clearKey(KeyStore::anthropicAccount);
        if (c.openAIKey) {
            ASSERT_TRUE(keys.write(QString::fromUtf8(c.openAIKey), KeyStore::openAIAccount));
        }
        if (c.anthropicKey) {
            ASSERT_TRUE(keys.write(QString::fromUtf8(c.anthropicKey), KeyStore::anthropicAccount));
        }
        QDir(installed).removeRecursively();
        if (c.qwen8BOnDisk)
            for (const char* file : {"config.json", "tokenizer.json", "model.safetensors"})
                TestSupport::writeFile(installed + u'/' + QLatin1String(file), QByteArray("{}"));
        MLXModelManager models(hub, TestSupport::folders());
        store.setString(Setting::notesEngine.key, QString::fromUtf8(c.engine));
        const QString notice = EnginesAndKeysTab::onDeviceNotice(
            prefs.notesEngine(), keys, c.modelAvailable ? available : unavailable, models);
        EXPECT_EQ(notice, c.noticeShown ? reason : QString())
            << c.engine << " openAI=" << (c.openAIKey ? c.openAIKey : "-") << " anthropic="
            << (c.anthropicKey ? c.anthropicKey : "-") << " available=" << c.modelAvailable
            << " 8B=" << c.qwen8BOnDisk;
    }
    QDir(installed).removeRecursively();
}

TEST_F(EnginesAndKeysTabTest, UnknownStoredChoicesShowTheDefaultsWithoutRewritingThem)
{
    store.setString(Setting::notesEngine.key, QStringLiteral("futureEngine"));
    store.setString(Setting::modelTier.key, QStringLiteral("platinum"));
    store.setString(Setting::transcriptionSource.key, QStringLiteral("carrierPigeon"));
    EnginesAndKeysTab tab(prefs, keys, localModels, unavailable);
    EXPECT_TRUE(button<QRadioButton>(tab, QStringLiteral("Automatic"))->isChecked());
    EXPECT_TRUE(button<QRadioButton>(tab, QStringLiteral("OpenAI Whisper API"))->isChecked());
    const QList<QFrame*> rows = tierRows(tab);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(tierRowSelected(rows[0]));
    EXPECT_TRUE(tierRowSelected(rows[1]));
    EXPECT_FALSE(tierRowSelected(rows[2]));
    EXPECT_EQ(store.stringValue(Setting::notesEngine.key), QStringLiteral("futureEngine"));
    EXPECT_EQ(store.stringValue(Setting::modelTier.key), QStringLiteral("platinum"));
    EXPECT_EQ(store.stringValue(Setting::transcriptionSource.key), QStringLiteral("carrierPigeon"));
}

TEST_F(EnginesAndKeysTabTest, ChoicesAreStoredAtOnce)
{
    EnginesAndKeysTab tab(prefs, keys, localModels, unavailable);
    tab.show();
    button(tab, QStringLiteral("Qwen3 8B (on-device)"))->click();
    EXPECT_EQ(store.stringValue(Setting::notesEngine.key), QStringLiteral("mlxQwen3-8B"));
    button(tab, QStringLiteral("Local (Whisper, on-device)"))->click();
    EXPECT_EQ(store.stringValue(Setting::transcriptionSource.key), QStringLiteral("localWhisper"));

    // A click anywhere on a tier card chooses it, and the highlight moves.
    QTest::mouseClick(tierRows(tab)[0], Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_EQ(store.stringValue(Setting::modelTier.key), QStringLiteral("economy"));
    EXPECT_TRUE(tierRowSelected(tierRows(tab)[0]));
    EXPECT_FALSE(tierRowSelected(tierRows(tab)[1]));
}

TEST_F(EnginesAndKeysTabTest, NoticeFollowsAKeySavedInTheTab)
{
    EnginesAndKeysTab tab(prefs, keys, localModels, unavailable);
    tab.show();
    const QString reason = QStringLiteral(
        "Add an OpenAI or Anthropic API key in Settings → Engines & Keys, or download a Qwen3 model there.");
    auto noticeShown = [&] {
        for (QLabel* label : tab.findChildren<QLabel*>()) {
            if (label->text() == reason)
                return label->isVisibleTo(&tab);
        }
        return false;
    };
    EXPECT_TRUE(noticeShown());
    tab.resize(720, 1400);
    shoot(tab, QStringLiteral("engines-and-keys"));
    tab.anthropicBlock()->field()->setText(QStringLiteral("sk-ant-1"));
    tab.anthropicBlock()->save();
    EXPECT_FALSE(noticeShown());
    tab.anthropicBlock()->clear();
    EXPECT_TRUE(noticeShown());
}

// Both keys write notes too, not only chat: each key's footer says so.
TEST_F(EnginesAndKeysTabTest, EachKeySaysEverythingItIsUsedFor)
{
    EnginesAndKeysTab tab(prefs, keys, localModels, unavailable);
    QStringList footers;
    for (const QLabel* label : tab.findChildren<QLabel*>()) {
        if (label->text().endsWith(QStringLiteral("Stored in your system keyring.")))
            footers.append(label->text());
    }
    ASSERT_EQ(footers.size(), 2);
    for (const QString& footer : footers) {
        EXPECT_TRUE(footer.contains(QStringLiteral("notes"))) << footer.toStdString();
        EXPECT_TRUE(footer.contains(QStringLiteral("chat"))) << footer.toStdString();
    }
    if (const QByteArray folder = qgetenv("MIRVEL_SCREENSHOT_DIR"); !folder.isEmpty()) {
        tab.resize(640, 1400);
        tab.grab().save(QString::fromUtf8(folder) + QStringLiteral("/settings-key-descriptions.png"));
    }
}

TEST_F(EnginesAndKeysTabTest, WelcomeTourAsksForTheOnboarding)
{
    EnginesAndKeysTab tab(prefs, keys, localModels, unavailable);
    QSignalSpy asked(&tab, &EnginesAndKeysTab::welcomeTourRequested);
    button(tab, QStringLiteral("Show Welcome Tour"))->click();
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(EnginesAndKeysTabTest, LocalModelStatusLines)
{
    using State = MLXModelManager::DownloadState;
    const struct {
        MLXQwenVariant variant;
        State state;
        bool onDisk;
        const char* line;
    } cases[] = {
        {MLXQwenVariant::qwen3_4B, State::downloading(0.999), false, "Downloading… 99%"},
        {MLXQwenVariant::qwen3_8B, State::failed(QStringLiteral("disk full")), true, "Download failed: disk full"},
        {MLXQwenVariant::qwen3_4B, State::of(State::Kind::downloaded), false, "Downloaded. Ready to generate notes locally."},
        {MLXQwenVariant::qwen3_8B, State::of(State::Kind::unknown), true, "Downloaded. Ready to generate notes locally."},
        // The files a download fetches weigh 2.27 and 4.62 GB.
        {MLXQwenVariant::qwen3_4B, State::of(State::Kind::notDownloaded), false, "Not downloaded yet. ~2.3 GB one-time download."},
        {MLXQwenVariant::qwen3_8B, State::of(State::Kind::unknown), false, "Not downloaded yet. ~4.6 GB one-time download."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MLXVariantRow::statusLine(c.variant, c.state, c.onDisk), QString::fromUtf8(c.line)) << c.line;
}

// A Qwen3 engine shows its model's row; Automatic shows the smaller model's
// row while it has nothing to fall back on, so the notice's download is there.
TEST_F(EnginesAndKeysTabTest, LocalModelRowForAQwenEngineOrAnAutomaticWithNothingToFallBackOn)
{
    const auto rowShown = [](const EnginesAndKeysTab& tab, const char* size) {
        QAbstractButton* download = button(tab, QStringLiteral("Download (%1)").arg(QLatin1String(size)));
        return download && download->isVisibleTo(&tab);
    };
    EnginesAndKeysTab tab(prefs, keys, localModels, unavailable);
    EXPECT_TRUE(rowShown(tab, "2.3 GB"));
    ASSERT_TRUE(keys.write(QStringLiteral("sk-1"), KeyStore::openAIAccount));
    keys.refresh();
    EXPECT_FALSE(rowShown(tab, "2.3 GB"));
    prefs.setNotesEngine(NotesEngine::mlxQwen3_4B);
    EXPECT_TRUE(rowShown(tab, "2.3 GB"));
    prefs.setNotesEngine(NotesEngine::mlxQwen3_8B);
    EXPECT_FALSE(rowShown(tab, "2.3 GB"));
    EXPECT_TRUE(rowShown(tab, "4.6 GB"));
    prefs.setNotesEngine(NotesEngine::cloud);
    EXPECT_FALSE(rowShown(tab, "4.6 GB"));
}

// The row's Download only downloads: nothing is loaded until notes or chat
// ask for the model. The row stays the same widget at the same place while
// the download runs and once it ended.
TEST_F(EnginesAndKeysTabTest, ARowsDownloadLoadsNothingAndMovesNothing)
{
    FakeApiServer server;
    store.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server.baseUrl());
    FakeModelHub::serveWithWeights(server, "mlx-community/Qwen3-4B-4bit",
                                   {{"config.json", "{}"}, {"tokenizer.json", "{}"}, {"merges.txt", "a b"}},
                                   QByteArray(64 << 10, 'q'), 8u << 20, 16u << 20);
    const auto removeModel = qScopeGuard([] {
        for (const QString& folder : MLXModelManager::candidateFoldersIn(TestSupport::folders(), repositoryID(MLXQwenVariant::qwen3_4B), true))
            QDir(folder).removeRecursively();
    });
    int loads = 0;
    MLXModelManager models(hub, TestSupport::folders(), [&loads](const QString&, std::stop_token) {
        ++loads;
        return MLXModelManager::Container();
    });
    prefs.setNotesEngine(NotesEngine::mlxQwen3_4B);
    EnginesAndKeysTab tab(prefs, keys, models, unavailable);
    tab.resize(720, 900);
    tab.show();
    TestSupport::pump(20);
    QList<QWidget*> watched{tab.findChild<QFrame*>(QStringLiteral("localModelRow"))};
    for (QFrame* card : tab.findChildren<QFrame*>(QStringLiteral("selectableCard")))
        watched.append(card);
    PlaceWatch watch(watched);

    QAbstractButton* download = shownDownloadButton(tab);
    ASSERT_NE(download, nullptr);
    download->click();
    using Kind = MLXModelManager::DownloadState::Kind;
    ASSERT_TRUE(AppTest::waitUntil(
        [&] { return models.state(MLXQwenVariant::qwen3_4B).kind != Kind::downloading; }, 30000));
    TestSupport::pump(100);

    EXPECT_EQ(models.state(MLXQwenVariant::qwen3_4B).kind, Kind::downloaded);
    EXPECT_FALSE(models.isLoaded(MLXQwenVariant::qwen3_4B));
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(watch.firstChange(), "");
    // Only what the runtime reads: the merges of the listing stay on the hub.
    EXPECT_FALSE(QFile::exists(MLXModelManager::candidateFoldersIn(TestSupport::folders(), repositoryID(MLXQwenVariant::qwen3_4B)).first()
                               + QStringLiteral("/merges.txt")));
}

// Automatic with nothing to fall back on offers the smaller model. Its
// download ends with the notice gone, as Automatic has a model now, but with
// the row where it was, saying the model is there: nothing on the tab moves
// before, while or after it runs. Another engine choice lets the row go.
TEST_F(EnginesAndKeysTabTest, TheNoticesDownloadEndsWithItsRowInPlace)
{
    FakeApiServer server;
    store.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server.baseUrl());
    FakeModelHub::serveWithWeights(server, "mlx-community/Qwen3-4B-4bit", {{"config.json", "{}"}, {"tokenizer.json", "{}"}},
                                   QByteArray(64 << 10, 'q'), 8u << 20, 16u << 20);
    const auto removeModel = qScopeGuard([] {
        for (const QString& folder : MLXModelManager::candidateFoldersIn(TestSupport::folders(), repositoryID(MLXQwenVariant::qwen3_4B), true))
            QDir(folder).removeRecursively();
    });
    MLXModelManager models(hub, TestSupport::folders(), [](const QString&, std::stop_token) { return MLXModelManager::Container(); });
    EnginesAndKeysTab tab(prefs, keys, models, unavailable);
    tab.resize(720, 1000);
    tab.show();
    TestSupport::pump(20);
    auto* row = tab.findChild<QFrame*>(QStringLiteral("localModelRow"));
    ASSERT_TRUE(row && row->isVisible());
    QLabel* notice = nullptr;
    for (QLabel* label : tab.findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Add an OpenAI or Anthropic API key")))
            notice = label;
    ASSERT_TRUE(notice && notice->isVisible());
    QList<QWidget*> watched{row, button(tab, QStringLiteral("Show Welcome Tour"))};
    for (QFrame* card : tab.findChildren<QFrame*>(QStringLiteral("selectableCard")))
        watched.append(card);
    PlaceWatch watch(watched);
    shoot(tab, QStringLiteral("engines-automatic-model-not-downloaded"));

    QAbstractButton* download = shownDownloadButton(tab);
    ASSERT_NE(download, nullptr);
    download->click();
    using Kind = MLXModelManager::DownloadState::Kind;
    ASSERT_TRUE(AppTest::waitUntil([&] { return models.state(MLXQwenVariant::qwen3_4B).progress > 0.2; }, 30000));
    shoot(tab, QStringLiteral("engines-automatic-model-downloading"));
    ASSERT_TRUE(AppTest::waitUntil([&] { return models.state(MLXQwenVariant::qwen3_4B).kind != Kind::downloading; }, 30000));
    TestSupport::pump(100);

    EXPECT_EQ(models.state(MLXQwenVariant::qwen3_4B).kind, Kind::downloaded);
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(watch.firstChange(), "");
    QStringList statuses;
    for (QLabel* label : row->findChildren<QLabel*>())
        if (label->isVisible() && label->text().startsWith(QStringLiteral("Downloaded")))
            statuses.append(label->text());
    EXPECT_EQ(statuses.join(u'|').toStdString(), "Downloaded. Ready to generate notes locally.");
    EXPECT_EQ(shownDownloadButton(tab), nullptr);
    shoot(tab, QStringLiteral("engines-automatic-model-downloaded"));

    prefs.setNotesEngine(NotesEngine::cloud);
    prefs.setNotesEngine(NotesEngine::automatic);
    EXPECT_FALSE(row->isVisibleTo(&tab));
    EXPECT_FALSE(notice->isVisibleTo(&tab));
}

// A listing of thousands of small files besides the model: it is read once,
// none of them is fetched, and Cancel stops the download, no request after it.
TEST_F(EnginesAndKeysTabTest, AListingOfManyFilesIsReadOnceAndCancelStopsEveryRequest)
{
    FakeApiServer server;
    store.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server.baseUrl());
    FakeModelHub::Files files;
    for (int i = 0; i < 5000; ++i)
        files.emplace_back(QStringLiteral("onnx/part-%1/weights-%2.json").arg(i % 100).arg(i).toUtf8(), "{}");
    files.emplace_back("config.json", "{}");
    files.emplace_back("tokenizer.json", "{}");
    const QByteArray repository = "mlx-community/Qwen3-4B-4bit";
    FakeModelHub::serveWithWeights(server, repository, files, QByteArray(64 << 10, 'q'), 64u << 20, 4u << 20);
    const auto removeModel = qScopeGuard([] {
        for (const QString& folder : MLXModelManager::candidateFoldersIn(TestSupport::folders(), repositoryID(MLXQwenVariant::qwen3_4B), true))
            QDir(folder).removeRecursively();
    });
    prefs.setNotesEngine(NotesEngine::mlxQwen3_4B);
    EnginesAndKeysTab tab(prefs, keys, localModels, unavailable);
    tab.show();
    const auto weightsAsked = [&] {
        const std::vector<FakeApiServer::Request> requests = server.requests();
        return std::any_of(requests.cbegin(), requests.cend(),
                           [](const auto& request) { return request.path.endsWith("/model.safetensors"); });
    };
    QAbstractButton* download = shownDownloadButton(tab);
    ASSERT_NE(download, nullptr);
    download->click();
    // The weights come last: whatever comes before them has been fetched by then.
    // A busy machine reads a listing of thousands of entries slowly.
    ASSERT_TRUE(AppTest::waitUntil(weightsAsked, 60000));
    tab.resize(720, 900);
    shoot(tab, QStringLiteral("engines-local-model-downloading"));

    QAbstractButton* cancel = button(tab, QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    TestSupport::pump(1000);
    using Kind = MLXModelManager::DownloadState::Kind;
    // What the download began is removed off the main thread before it ends.
    ASSERT_TRUE(AppTest::waitUntil([&] { return localModels.state(MLXQwenVariant::qwen3_4B).kind != Kind::downloading; }, 10000));
    const std::size_t afterASecond = server.requestCount();
    EXPECT_EQ(localModels.state(MLXQwenVariant::qwen3_4B).kind, Kind::notDownloaded);
    TestSupport::pump(500);
    EXPECT_EQ(server.requestCount(), afterASecond);

    QStringList asked;
    for (const FakeApiServer::Request& request : server.requests())
        asked.append(QString::fromUtf8(request.path));
    const QString prefix = QStringLiteral("/") + QString::fromUtf8(repository) + QStringLiteral("/resolve/main/");
    EXPECT_EQ(asked.join(u' ').toStdString(),
              QStringList({"/api/models/" + QString::fromUtf8(repository) + "/tree/main", prefix + "config.json",
                           prefix + "tokenizer.json", prefix + "model.safetensors"})
                  .join(u' ')
                  .toStdString());
    EXPECT_FALSE(QFileInfo::exists(MLXModelManager::candidateFoldersIn(TestSupport::folders(), repositoryID(MLXQwenVariant::qwen3_4B)).first()));
    EXPECT_TRUE(download->isVisible());
}

TEST_F(EnginesAndKeysTabTest, AModelFoundOnDiskWhenChosenShowsOneRow)
{
    EnginesAndKeysTab tab(prefs, keys, localModels, unavailable);
    tab.show();
    // The model arrives after the manager looked, as a download by another window does.
    const QStringList folders =
        MLXModelManager::candidateFoldersIn(TestSupport::folders(), repositoryID(MLXQwenVariant::qwen3_4B), true);
    for (const char* file : {"config.json", "tokenizer.json", "model.safetensors"})
        TestSupport::writeFile(folders.first() + u'/' + QLatin1String(file), QByteArray("{}"));
    const auto removeModel = qScopeGuard([&] {
        for (const QString& folder : folders)
            QDir(folder).removeRecursively();
    });

    prefs.setNotesEngine(NotesEngine::mlxQwen3_4B);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(tab.findChildren<QFrame*>(QStringLiteral("localModelRow")).size(), 1);
    QStringList statuses;
    for (QLabel* label : tab.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Downloaded. Ready to generate notes locally."))
            statuses.append(label->text());
    EXPECT_EQ(statuses.size(), 1);
}
