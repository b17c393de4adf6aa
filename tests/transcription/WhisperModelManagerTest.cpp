/*
 * Tests the Whisper model manager against a temporary data folder and a fake model hub. Before
 * each test the fixture wipes the model folder and both settings, and points the hub host at the
 * fake server, so each manager starts from disk and settings the test wrote itself. The tests
 * cover the start-up scan, how refresh rewrites the stored paths, downloading, joining,
 * cancelling, quitting and failing, and refusals to take or delete anything outside the model
 * folder. Downloads are coroutine tasks driven to their end with outcomeOf, and progress is
 * observed through the statesChanged signal.
 */
#include "transcription/WhisperModelManager.h"

#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "platform/ServiceHosts.h"
#include "support/FakeApiServer.h"
#include "support/PrivateSettingsStore.h"
#include "support/TaskOutcome.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"
#include "transcription/WhisperModelFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using State = WhisperModelManager::DownloadState;
using Reply = FakeApiServer::Reply;

namespace {
// Settings key under which the manager stores installed model folders, as a map from folder name
// to file URL; tests both seed and read it directly.
const QString pathsKey = QStringLiteral("whisperInstalledPaths");

// Builds an absolute path under the manager's model folder for the shared test folders, so models
// land exactly where the manager scans.
QString modelPath(const QString& relative)
{
    return WhisperModelManager::modelFolderIn(TestSupport::folders()) + u'/' + relative;
}

// A model folder as a download leaves it; `weights` bytes of weights and 2 bytes in each other file.
void installModel(const QString& relative, qsizetype weights)
{
    // Only the weights file gets the chosen size, so a model's disk size is the weights plus 2
    // bytes for each other required file; with four required files, 1000 bytes of weights give the
    // 1006 the scan test expects.
    for (const QString& name : WhisperModelFiles::requiredFiles())
        TestSupport::writeFile(modelPath(relative + u'/' + name),
                               name == QLatin1String("model.safetensors") ? QByteArray(weights, 'w') : "{}");
}

// The hub client is declared last because it is built from http and settings, and members are
// constructed in declaration order.
class WhisperModelManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hub host setting is pointed at this test's fake server, so every hub request the
        // manager makes is answered by the scripted replies.
        QDir(WhisperModelManager::modelFolderIn(TestSupport::folders())).removeRecursively();
        settings.remove(pathsKey);
        settings.remove(WhisperModelManager::repositoryOwnerKey);
        settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server.baseUrl());
    }

    // The tiny model's repository on the fake hub: the needed files and a pickled one.
    void publishTiny(std::chrono::milliseconds delay = 0ms)
    {
        // Each file is served at its resolve path, and the tree listing reports its size and its
        // SHA-256 under lfs; the download test finds only four of these five files on disk, so the
        // .bin file is listed but never fetched.
        const std::pair<QString, QByteArray> files[] = {
            {"config.json", R"({"d_model":384})"},
            {"model.safetensors", QByteArray(300000, 'w')},
            {"vocab.json", "{}"},
            {"added_tokens.json", "{}"},
            {"pytorch_model.bin", QByteArray(10, 'p')},
        };
        QJsonArray listing;
        for (const auto& [name, content] : files) {
            // Hex digest of the exact bytes served, so the listing and the content agree for each
            // file.
            const QByteArray sha = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
            listing.append(QJsonObject{{"type", "file"}, {"path", name}, {"size", content.size()}, {"oid", "x"},
                                       {"lfs", QJsonObject{{"oid", QString(sha)}, {"size", content.size()}}}});
            Reply file = Reply::bytes(content);
            // A nonzero delay holds each file reply back, which keeps a download running long
            // enough for the join, cancel and quit tests to act on it.
            file.delay = delay;
            server.script("GET", "/openai/whisper-tiny/resolve/main/" + name.toUtf8(), file);
        }
        server.script("GET", "/api/models/openai/whisper-tiny/tree/main",
                      Reply::json(200, QJsonDocument(listing).toJson(QJsonDocument::Compact)));
    }

    // Reads the stored path map, or an empty object when the setting is absent.
    QJsonObject stored() const { return settings.mapValue(pathsKey).value_or(QJsonObject()); }

    FakeApiServer server;
    PrivateSettingsStore settings;
    HttpClient http;
    ModelHubClient hub{http, settings, 2s};
};
}

// A start finds base nested three levels deep, counts tiny as not downloaded because its weights
// are missing, and removes the leftover .partial file. The stored entries stay as they were until
// refresh replaces them with the scan's result, which drops the unknown model and the incomplete
// folder.
TEST_F(WhisperModelManagerTest, FindsModelsOnDiskAndRecordsTheirFolders)
{
    // One model found by the scan, nested; one folder holding only what a
    // killed download left (some files and a temporary one); a stored entry of
    // an unknown model.
    installModel(QStringLiteral("hub/repo/openai_whisper-base"), 1000);
    TestSupport::writeFile(modelPath(QStringLiteral("openai_whisper-tiny/config.json")), "{}");
    TestSupport::writeFile(modelPath(QStringLiteral("openai_whisper-tiny/vocab.json")), "{}");
    TestSupport::writeFile(modelPath(QStringLiteral("openai_whisper-tiny/.model.safetensors.partial")), "x");
    settings.setMap(pathsKey, QJsonObject{{QStringLiteral("whisper-giant"), QStringLiteral("file:///tmp")},
                                          {QStringLiteral("openai_whisper-tiny"),
                                           QUrl::fromLocalFile(modelPath("openai_whisper-tiny")).toString()}});

    WhisperModelManager manager(hub, settings, TestSupport::folders());
    // The model folder is a fixed subpath of the data folder, and the constructor creates it.
    EXPECT_EQ(manager.modelFolder(), TestSupport::folders().data + QStringLiteral("/Mirvel/WhisperModels"));
    EXPECT_TRUE(QDir(manager.modelFolder()).exists());
    EXPECT_EQ(manager.state(LocalWhisperModel::base), State::of(State::Kind::downloaded));
    // 1000 bytes of weights plus 2 bytes in each of the three other required files.
    EXPECT_EQ(manager.diskSizes().value(LocalWhisperModel::base), 1006);
    EXPECT_EQ(manager.state(LocalWhisperModel::tiny), State::of(State::Kind::notDownloaded));
    // A folder holding only some of the files counts as zero bytes, not as the size of what it
    // holds.
    EXPECT_EQ(manager.diskSizes().value(LocalWhisperModel::tiny), 0);
    EXPECT_FALSE(QFile::exists(modelPath(QStringLiteral("openai_whisper-tiny/.model.safetensors.partial"))));
    // One state for each model the manager knows, five here.
    EXPECT_EQ(manager.states().size(), 5);

    EXPECT_EQ(manager.installedPaths().keys(), QList{LocalWhisperModel::base});
    EXPECT_EQ(manager.installedPaths().value(LocalWhisperModel::base), modelPath(QStringLiteral("hub/repo/openai_whisper-base")));
    // Found at the start, written only by a refresh: a start changes no setting.
    EXPECT_EQ(stored().keys(), (QStringList{QStringLiteral("openai_whisper-tiny"), QStringLiteral("whisper-giant")}));
    manager.refresh();
    EXPECT_EQ(stored().keys(), QStringList{QStringLiteral("openai_whisper-base")});
    EXPECT_EQ(QUrl(stored().value(QStringLiteral("openai_whisper-base")).toString()).toLocalFile(),
              modelPath(QStringLiteral("hub/repo/openai_whisper-base")));
}

// A stored path outside the default layout is honoured while the model is complete, then forgotten
// by refresh once its weights are gone. Deleting then removes every copy the scan can find.
TEST_F(WhisperModelManagerTest, RefreshForgetsAnEmptiedFolderAndDeleteRemovesTheModel)
{
    const QString folder = modelPath(QStringLiteral("elsewhere/openai_whisper-small"));
    installModel(QStringLiteral("elsewhere/openai_whisper-small"), 3);
    settings.setMap(pathsKey, QJsonObject{{QStringLiteral("openai_whisper-small"),
                                           QUrl::fromLocalFile(folder).toString()}});
    WhisperModelManager manager(hub, settings, TestSupport::folders());
    ASSERT_TRUE(manager.isInstalled(LocalWhisperModel::small));

    // Removing the weights file alone is enough to make the folder incomplete.
    QFile::remove(folder + QStringLiteral("/model.safetensors"));
    manager.refresh();
    EXPECT_EQ(manager.state(LocalWhisperModel::small), State::of(State::Kind::notDownloaded));
    EXPECT_FALSE(manager.installedPaths().contains(LocalWhisperModel::small));
    EXPECT_TRUE(stored().isEmpty());

    installModel(QStringLiteral("openai_whisper-small"), 6);
    // Two complete copies in different folders; the checks below show that deleteModel removes
    // both, not only the one recorded as installed.
    installModel(QStringLiteral("openai/whisper-small/openai_whisper-small"), 3);
    manager.refresh();
    ASSERT_EQ(manager.state(LocalWhisperModel::small), State::of(State::Kind::downloaded));
    manager.deleteModel(LocalWhisperModel::small);
    EXPECT_FALSE(QDir(modelPath(QStringLiteral("openai_whisper-small"))).exists());
    EXPECT_FALSE(QDir(modelPath(QStringLiteral("openai/whisper-small/openai_whisper-small"))).exists());
    EXPECT_EQ(manager.state(LocalWhisperModel::small), State::of(State::Kind::notDownloaded));
    EXPECT_EQ(manager.diskSizes().value(LocalWhisperModel::small), 0);
}

// A download fetches the listing and the required files into a folder named after the model,
// records it in the settings, prints one log line, and reports progress through statesChanged.
TEST_F(WhisperModelManagerTest, DownloadsTheModelsDataFilesFromTheHub)
{
    publishTiny();
    WhisperModelManager manager(hub, settings, TestSupport::folders());
    std::vector<State> states;
    QObject::connect(&manager, &WhisperModelManager::statesChanged,
                     [&] { states.push_back(manager.state(LocalWhisperModel::tiny)); });

    // Stdout is captured so the single log line can be compared exactly.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(outcomeOf(manager.download(LocalWhisperModel::tiny)).value);
    // Progress reports still queued when the download ended change nothing.
    TestSupport::pump(50);
    const std::string printed = testing::internal::GetCapturedStdout();

    const QString folder = modelPath(QStringLiteral("openai_whisper-tiny"));
    EXPECT_EQ(manager.state(LocalWhisperModel::tiny), State::of(State::Kind::downloaded));
    EXPECT_EQ(manager.installedURL(LocalWhisperModel::tiny), folder);
    // 300000 bytes of weights, the 15-byte config and two 2-byte JSON files; the .bin file's 10
    // bytes are not counted.
    EXPECT_EQ(manager.diskSizes().value(LocalWhisperModel::tiny), 300000 + 15 + 2 + 2);
    EXPECT_EQ(QUrl(stored().value(QStringLiteral("openai_whisper-tiny")).toString()).toLocalFile(), folder);
    // Hidden files are listed too, so a leftover temporary file such as a .partial would make the
    // comparison fail.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    EXPECT_EQ(names, (QStringList{"added_tokens.json", "config.json", "model.safetensors", "vocab.json"}));
    EXPECT_EQ(printed, "[Mirvel.whisper] downloaded openai_whisper-tiny to: " + folder.toStdString() + "\n");

    // The first reported state is downloading at 0. The loop checks the states between the first
    // and the last: each is downloading, with progress that never goes back. The last state is
    // skipped because it is the downloaded one.
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states.front(), State::downloading(0));
    for (size_t i = 1; i + 1 < states.size(); ++i) {
        EXPECT_EQ(states[i].kind, State::Kind::downloading);
        EXPECT_GE(states[i].progress, states[i - 1].progress);
    }
}

// The second download call waits for the first instead of fetching again, and a refresh in the
// middle does not reset the incomplete folder's state.
TEST_F(WhisperModelManagerTest, ASecondRequestJoinsTheRunningDownloadAndARefreshKeepsItRunning)
{
    publishTiny(150ms);
    WhisperModelManager manager(hub, settings, TestSupport::folders());
    QCoro::Task<> running = manager.download(LocalWhisperModel::tiny);
    // The returned task has already started, so the manager reports a download as soon as download
    // returns.
    ASSERT_TRUE(manager.isAnyDownloading());
    manager.refresh();
    EXPECT_EQ(manager.state(LocalWhisperModel::tiny).kind, State::Kind::downloading);

    // The joining request returns only once the download it joined has ended.
    ASSERT_TRUE(outcomeOf(manager.download(LocalWhisperModel::tiny)).value);
    EXPECT_EQ(manager.state(LocalWhisperModel::tiny), State::of(State::Kind::downloaded));
    ASSERT_TRUE(outcomeOf(std::move(running)).value);
    // The listing and the four files, once each.
    EXPECT_EQ(server.requestCount(), 5u);
}

// Cancelling one model leaves other models' downloads alone; cancelling the running one ends it
// and removes its folder.
TEST_F(WhisperModelManagerTest, ACancelledDownloadLeavesTheModelAsItWas)
{
    publishTiny(3s);
    WhisperModelManager manager(hub, settings, TestSupport::folders());
    QCoro::Task<> running = manager.download(LocalWhisperModel::tiny);
    TestSupport::pump(100);
    // base is not downloading, so this cancel has no effect and tiny keeps going.
    manager.cancelDownload(LocalWhisperModel::base);
    EXPECT_TRUE(manager.isAnyDownloading());
    manager.cancelDownload(LocalWhisperModel::tiny);

    // The cancelled task still finishes and yields a value.
    ASSERT_TRUE(outcomeOf(std::move(running)).value);
    EXPECT_EQ(manager.state(LocalWhisperModel::tiny), State::of(State::Kind::notDownloaded));
    EXPECT_FALSE(manager.isAnyDownloading());
    EXPECT_FALSE(QDir(modelPath(QStringLiteral("openai_whisper-tiny"))).exists());
}

// The manager and its clients are destroyed inside the block while the delayed download is still
// in flight, and the incomplete folder goes with them.
TEST_F(WhisperModelManagerTest, QuittingDuringADownloadLeavesNoModelFolder)
{
    publishTiny(3s);
    {
        // Made and gone in the program's order: the event loop has ended, so the download never resumes.
        HttpClient quittingHttp;
        // This hub client is built without the fixture's timeout argument.
        ModelHubClient quittingHub(quittingHttp, settings);
        WhisperModelManager manager(quittingHub, settings, TestSupport::folders());
        QCoro::Task<> running = manager.download(LocalWhisperModel::tiny);
        TestSupport::pump(300);
        // The folder exists mid-download, so its absence after the block proves that destruction
        // removed it.
        ASSERT_TRUE(QDir(modelPath(QStringLiteral("openai_whisper-tiny"))).exists());
    }
    EXPECT_FALSE(QDir(modelPath(QStringLiteral("openai_whisper-tiny"))).exists());

    // One killed before it could clean up leaves an empty folder; the next start removes it.
    QDir().mkpath(modelPath(QStringLiteral("openai_whisper-base")));
    TestSupport::writeFile(modelPath(QStringLiteral("openai_whisper-base/.model.safetensors.partial")), "x");
    WhisperModelManager next(hub, settings, TestSupport::folders());
    EXPECT_FALSE(QDir(modelPath(QStringLiteral("openai_whisper-base"))).exists());
    EXPECT_EQ(next.state(LocalWhisperModel::base), State::of(State::Kind::notDownloaded));
}

// With nothing scripted on the fake hub, the listing request fails. The manager turns that into a
// failed state with a readable message and a log line, and a later download succeeds once the
// files are published.
TEST_F(WhisperModelManagerTest, AFailedDownloadSaysWhyAndAllowsAnother)
{
    WhisperModelManager manager(hub, settings, TestSupport::folders());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(outcomeOf(manager.download(LocalWhisperModel::tiny)).value);
    const std::string printed = testing::internal::GetCapturedStdout();

    const QString message = QStringLiteral("The model repository openai/whisper-tiny was not found on the model hub.");
    EXPECT_EQ(manager.state(LocalWhisperModel::tiny), State::failed(message));
    EXPECT_EQ(printed, "[Mirvel.whisper] download FAILED for openai_whisper-tiny: " + message.toStdString() + "\n");
    EXPECT_FALSE(manager.isAnyDownloading());
    EXPECT_FALSE(QDir(modelPath(QStringLiteral("openai_whisper-tiny"))).exists());

    publishTiny();
    ASSERT_TRUE(outcomeOf(manager.download(LocalWhisperModel::tiny)).value);
    EXPECT_EQ(manager.state(LocalWhisperModel::tiny), State::of(State::Kind::downloaded));
}

// Stored paths pointing at the home folder, or at a same-named folder beside the model folder, are
// ignored as installs. Deleting such a model clears the setting but leaves the files there.
TEST_F(WhisperModelManagerTest, NothingOutsideTheModelFolderIsEverTakenOrDeleted)
{
    // A hand-edited setting pointing at the home folder, and at a folder of the
    // model's name beside it; a link inside the model folder pointing there too.
    const QString home = TestSupport::folders().home;
    const QString outside = home + QStringLiteral("/openai_whisper-small");
    TestSupport::writeFile(home + QStringLiteral("/thesis.txt"), "precious");
    TestSupport::writeFile(outside + QStringLiteral("/notes.txt"), "also precious");
    QDir().mkpath(WhisperModelManager::modelFolderIn(TestSupport::folders()) + QStringLiteral("/linked"));
    // A symlink inside the model folder reaches the outside folder, so the scan must not follow it
    // into a model either.
    ASSERT_TRUE(QFile::link(outside, modelPath(QStringLiteral("linked/openai_whisper-small"))));

    for (const QString& hijacked : {home, outside}) {
        SCOPED_TRACE(hijacked.toStdString());
        settings.setMap(pathsKey, QJsonObject{{QStringLiteral("openai_whisper-small"),
                                               QUrl::fromLocalFile(hijacked).toString()}});
        WhisperModelManager manager(hub, settings, TestSupport::folders());
        EXPECT_FALSE(manager.isInstalled(LocalWhisperModel::small));
        EXPECT_FALSE(manager.installedPaths().contains(LocalWhisperModel::small));
        manager.deleteModel(LocalWhisperModel::small);
        EXPECT_TRUE(stored().isEmpty());
        EXPECT_EQ(TestSupport::readFile(home + QStringLiteral("/thesis.txt")), "precious");
        EXPECT_EQ(TestSupport::readFile(outside + QStringLiteral("/notes.txt")), "also precious");
    }

    // An owner setting that climbs out of the model folder is refused, not followed.
    const WhisperModelManager manager(hub, settings, TestSupport::folders());
    // Dot segments, a slash and an empty owner are each refused, so repository yields nothing for
    // them.
    for (const QString& owner : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("a/b"), QStringLiteral("")}) {
        settings.setString(WhisperModelManager::repositoryOwnerKey, owner);
        EXPECT_FALSE(manager.repository(LocalWhisperModel::small)) << owner.toStdString();
    }
    // Letters, digits, underscores and a dot inside the name are accepted, and the owner replaces
    // the default prefix of the repository name.
    settings.setString(WhisperModelManager::repositoryOwnerKey, QStringLiteral("Some_Org.v2"));
    EXPECT_EQ(manager.repository(LocalWhisperModel::largeV3Turbo), "Some_Org.v2/whisper-large-v3-turbo");
}
