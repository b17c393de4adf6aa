#include "views/settings/EnginesAndKeysTab.h"

#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "platform/ServiceHosts.h"
#include "platform/SystemLanguageModel.h"
#include "views/settings/KeyBlock.h"

#include "SettingsTestSupport.h"
#include "support/FakeApiServer.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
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
    MLXModelManager localModels{hub};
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
}

// The notice warns that Automatic has nothing to fall back on: no key, no
// system model and no downloaded Qwen3 model.
TEST_F(EnginesAndKeysTabTest, NoticeFollowsEngineKeysAndDownloadedModels)
{
    const FixedModel available(SystemLanguageModel::Availability::available);
    const QString reason = QStringLiteral(
        "Add an OpenAI or Anthropic API key in Settings → Engines & Keys, or download a Qwen3 model there.");
    const QString installed = MLXModelManager::candidateFolders(repositoryID(MLXQwenVariant::qwen3_8B)).first();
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
        SetUp();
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
        MLXModelManager models(hub);
        const QString notice = EnginesAndKeysTab::onDeviceNotice(
            QString::fromUtf8(c.engine), keys, c.modelAvailable ? available : unavailable, models);
        EXPECT_EQ(notice, c.noticeShown ? reason : QString())
            << c.engine << " openAI=" << (c.openAIKey ? c.openAIKey : "-") << " anthropic="
            << (c.anthropicKey ? c.anthropicKey : "-") << " available=" << c.modelAvailable
            << " 8B=" << c.qwen8BOnDisk;
    }
    QDir(installed).removeRecursively();
}

TEST_F(EnginesAndKeysTabTest, UnknownStoredChoicesShowTheDefaultsWithoutRewritingThem)
{
    prefs.setRawNotesEngine(QStringLiteral("futureEngine"));
    prefs.setRawTier(QStringLiteral("platinum"));
    prefs.setRawSource(QStringLiteral("carrierPigeon"));
    EnginesAndKeysTab tab(prefs, keys, localModels, unavailable);
    EXPECT_TRUE(button<QRadioButton>(tab, QStringLiteral("Automatic"))->isChecked());
    EXPECT_TRUE(button<QRadioButton>(tab, QStringLiteral("OpenAI Whisper API"))->isChecked());
    const QList<QFrame*> rows = tierRows(tab);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(tierRowSelected(rows[0]));
    EXPECT_TRUE(tierRowSelected(rows[1]));
    EXPECT_FALSE(tierRowSelected(rows[2]));
    EXPECT_EQ(prefs.rawNotesEngine(), QStringLiteral("futureEngine"));
    EXPECT_EQ(prefs.rawTier(), QStringLiteral("platinum"));
    EXPECT_EQ(prefs.rawSource(), QStringLiteral("carrierPigeon"));
}

TEST_F(EnginesAndKeysTabTest, ChoicesAreStoredAtOnce)
{
    EnginesAndKeysTab tab(prefs, keys, localModels, unavailable);
    tab.show();
    button(tab, QStringLiteral("Qwen3 8B (on-device)"))->click();
    EXPECT_EQ(prefs.rawNotesEngine(), QStringLiteral("mlxQwen3-8B"));
    button(tab, QStringLiteral("Local (Whisper, on-device)"))->click();
    EXPECT_EQ(prefs.rawSource(), QStringLiteral("localWhisper"));

    // A click anywhere on a tier card chooses it, and the highlight moves.
    QTest::mouseClick(tierRows(tab)[0], Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_EQ(prefs.rawTier(), QStringLiteral("economy"));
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
        {MLXQwenVariant::qwen3_4B, State::of(State::Kind::notDownloaded), false, "Not downloaded yet. ~2.5 GB one-time download."},
        {MLXQwenVariant::qwen3_8B, State::of(State::Kind::unknown), false, "Not downloaded yet. ~5 GB one-time download."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EnginesAndKeysTab::localModelStatus(c.variant, c.state, c.onDisk), QString::fromUtf8(c.line)) << c.line;
}

// A Qwen3 engine shows its model's row; Automatic shows the smaller model's
// row while it has nothing to fall back on, so the notice's download is there.
TEST_F(EnginesAndKeysTabTest, LocalModelRowForAQwenEngineOrAnAutomaticWithNothingToFallBackOn)
{
    const auto rowShown = [](const EnginesAndKeysTab& tab, const char* size) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return button(tab, QStringLiteral("Download (%1)").arg(QLatin1String(size))) != nullptr;
    };
    EnginesAndKeysTab tab(prefs, keys, localModels, unavailable);
    EXPECT_TRUE(rowShown(tab, "2.5 GB"));
    ASSERT_TRUE(keys.write(QStringLiteral("sk-1"), KeyStore::openAIAccount));
    keys.refresh();
    EXPECT_FALSE(rowShown(tab, "2.5 GB"));
    prefs.setNotesEngine(NotesEngine::mlxQwen3_4B);
    EXPECT_TRUE(rowShown(tab, "2.5 GB"));
    prefs.setNotesEngine(NotesEngine::mlxQwen3_8B);
    EXPECT_FALSE(rowShown(tab, "2.5 GB"));
    EXPECT_TRUE(rowShown(tab, "5 GB"));
    prefs.setNotesEngine(NotesEngine::cloud);
    EXPECT_FALSE(rowShown(tab, "5 GB"));
}

TEST_F(EnginesAndKeysTabTest, ARunningLocalModelDownloadCanBeCancelled)
{
    FakeApiServer server;
    FakeApiServer::Reply slow = FakeApiServer::Reply::json(200, "[]");
    slow.delay = std::chrono::seconds(5);
    server.script("GET", "/api/models/mlx-community/Qwen3-4B-4bit/tree/main", slow);
    store.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server.baseUrl());
    prefs.setNotesEngine(NotesEngine::mlxQwen3_4B);
    EnginesAndKeysTab tab(prefs, keys, localModels, unavailable);

    button(tab, QStringLiteral("Download (2.5 GB)"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    using State = MLXModelManager::DownloadState;
    const auto state = [this] { return localModels.state(MLXQwenVariant::qwen3_4B); };
    ASSERT_EQ(state().kind, State::Kind::downloading);
    EXPECT_EQ(button(tab, QStringLiteral("Download (2.5 GB)")), nullptr);
    ASSERT_NE(button(tab, QStringLiteral("Cancel")), nullptr);
    tab.resize(720, 900);
    tab.show();
    shoot(tab, QStringLiteral("engines-local-model-downloading"));
    button(tab, QStringLiteral("Cancel"))->click();
    for (int i = 0; i < 300 && state().kind == State::Kind::downloading; ++i)
        TestSupport::pump(10);

    EXPECT_EQ(state(), State::of(State::Kind::notDownloaded));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(button(tab, QStringLiteral("Download (2.5 GB)")), nullptr);
}

TEST_F(EnginesAndKeysTabTest, AModelFoundOnDiskWhenChosenShowsOneRow)
{
    EnginesAndKeysTab tab(prefs, keys, localModels, unavailable);
    tab.show();
    // The model arrives after the manager looked, as a download by another window does.
    const QStringList folders = MLXModelManager::candidateFolders(repositoryID(MLXQwenVariant::qwen3_4B), true);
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
