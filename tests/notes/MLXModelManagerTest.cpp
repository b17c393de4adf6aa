/*
 * Tests MLXModelManager against a fake model hub server and the real candidate folders. It checks
 * where a repository may sit on disk, and how a found folder makes a variant downloaded, measured
 * and deletable. It also checks that concurrent container requests share one load and record its
 * failure, that an idle timer or memory pressure unloads models, and that a missing model is
 * fetched with progress reports. Before each test the fixture points the hub setting at the fake
 * server and removes all four candidate roots. Its loader records the folder it is given and the
 * number of loads, and can be told to throw.
 */
#include "notes/MLXModelManager.h"

#include "platform/Folders.h"
#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "platform/ServiceHosts.h"
#include "platform/SettingsStore.h"
#include "support/FakeApiServer.h"
#include "support/TaskOutcome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <atomic>

using namespace std::chrono_literals;
using Kind = MLXModelManager::DownloadState::Kind;
using State = MLXModelManager::DownloadState;
using Reply = FakeApiServer::Reply;

namespace {
const QString repository4B = QStringLiteral("mlx-community/Qwen3-4B-4bit");

// Parent folders are made first so a file can be placed anywhere in a candidate layout. The
// 5000-byte default gives the folder a measurable size.
void writeFile(const QString& path, const QByteArray& content = QByteArray(5000, 'w'))
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

class MLXModelManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stores the fake server's base URL as the model hub host, so the manager's hub requests
        // are answered by scripted replies.
        SettingsStore::standard().setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server.baseUrl());
        // Removing all four roots keeps models from earlier tests, or already on disk, from making
        // a variant look downloaded.
        for (const QString& root : {Folders::caches() + "/models", Folders::documents() + "/huggingface",
                                    QDir::homePath() + "/.cache/huggingface", Folders::applicationSupport() + "/Mirvel/MLX"})
            QDir(root).removeRecursively();
    }
    // The manager's loader: a distinct stand-in per load (never dereferenced), or a failure.
    MLXModelManager::Loader loader()
    {
        return [this](const QString& folder) {
            loadedFrom = folder;
            const int index = loads++;
            if (failLoads)
                throw std::runtime_error("config.json: unsupported model type");
            return MLXModelManager::Container(MLXModelManager::Container(), reinterpret_cast<llm::Model*>(&tokens[index % 4]));
        };
    }
    // Indexes candidateFolders' order: 0 caches, 1 documents, 2 the hub cache's snapshots, 3
    // application support.
    static QString candidate(int index) { return MLXModelManager::candidateFolders(repository4B)[index]; }

    FakeApiServer server;
    HttpClient http;
    ModelHubClient hub{http};
    std::atomic<int> loads = 0;
    std::atomic<bool> failLoads = false;
    QString loadedFrom;
    std::array<int, 4> tokens{};
};
}

TEST_F(MLXModelManagerTest, CandidateFoldersFollowTheXdgLayout)
{
    EXPECT_EQ(MLXModelManager::candidateFolders(repository4B),
              (QStringList{Folders::caches() + "/models/mlx-community/Qwen3-4B-4bit",
                           Folders::documents() + "/huggingface/models/mlx-community/Qwen3-4B-4bit",
                           QDir::homePath() + "/.cache/huggingface/hub/models--mlx-community--Qwen3-4B-4bit/snapshots",
                           Folders::applicationSupport() + "/Mirvel/MLX/models/mlx-community/Qwen3-4B-4bit"}));
    // With the second argument true, the hub cache entry is the repository folder itself rather
    // than its snapshots.
    EXPECT_EQ(MLXModelManager::candidateFolders(repository4B, true)[2],
              QDir::homePath() + "/.cache/huggingface/hub/models--mlx-community--Qwen3-4B-4bit");
    // A repository must be exactly owner/name. A bare name, two slashes, a lone slash or the empty
    // string give no candidates.
    for (const char* malformed : {"Qwen3", "a/b/c", "/", ""})
        EXPECT_TRUE(MLXModelManager::candidateFolders(malformed).isEmpty()) << malformed;
}

TEST_F(MLXModelManagerTest, ProbingMeasuringAndDeletingAcrossCandidates)
{
    // An empty first candidate does not count; the hub cache's snapshot does.
    QDir().mkpath(candidate(0));
    // A config.json in a snapshot subfolder makes the hub cache count, while the empty folder at
    // candidate 0 is passed over.
    writeFile(candidate(2) + "/abc123/config.json");
    // The 100000-byte file sits in a later candidate, so a size under 100000 shows it was not
    // counted; the 4096 or more comes from the 5000-byte config.
    writeFile(candidate(3) + "/.hidden", QByteArray(100000, 'h'));
    MLXModelManager manager(hub, loader());
    EXPECT_EQ(manager.localModelFolder(MLXQwenVariant::qwen3_4B), candidate(2));
    EXPECT_EQ(manager.state(MLXQwenVariant::qwen3_4B), State::of(Kind::downloaded));
    EXPECT_EQ(manager.state(MLXQwenVariant::qwen3_8B), State::of(Kind::notDownloaded));
    EXPECT_GE(manager.diskSizes().value(MLXQwenVariant::qwen3_4B), 4096);
    EXPECT_LT(manager.diskSizes().value(MLXQwenVariant::qwen3_4B), 100000);  // the first found is measured

    // Deleting removes the model at every candidate, including the hub cache's repository folder,
    // and a second delete with nothing left returns false.
    EXPECT_TRUE(manager.deleteModel(MLXQwenVariant::qwen3_4B));
    for (const QString& folder : MLXModelManager::candidateFolders(repository4B, true))
        EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    EXPECT_EQ(manager.state(MLXQwenVariant::qwen3_4B), State::of(Kind::notDownloaded));
    EXPECT_EQ(manager.diskSizes().value(MLXQwenVariant::qwen3_4B), 0);
    EXPECT_FALSE(manager.deleteModel(MLXQwenVariant::qwen3_4B));
}

TEST_F(MLXModelManagerTest, ConcurrentRequestsShareOneLoadAndFailuresLeaveFailed)
{
    writeFile(candidate(3) + "/config.json");
    failLoads = true;
    MLXModelManager manager(hub, loader());
    // Both requests are made before either is awaited. A single load counted therefore shows the
    // second joined the first's pending load and got the same error.
    auto first = manager.container(MLXQwenVariant::qwen3_4B);
    auto second = manager.container(MLXQwenVariant::qwen3_4B);
    const auto failedFirst = outcomeOf(std::move(first));
    const auto failedSecond = outcomeOf(std::move(second));
    EXPECT_EQ(loads, 1);
    ASSERT_TRUE(failedFirst.errorAs<std::runtime_error>());
    ASSERT_TRUE(failedSecond.errorAs<std::runtime_error>());
    // The failed state carries the loader's exception message.
    EXPECT_EQ(manager.state(MLXQwenVariant::qwen3_4B), State::failed("config.json: unsupported model type"));
    // A failed variant whose folder is there reads as downloaded again.
    EXPECT_TRUE(manager.isDownloaded(MLXQwenVariant::qwen3_4B));
    EXPECT_EQ(manager.state(MLXQwenVariant::qwen3_4B), State::of(Kind::downloaded));

    failLoads = false;
    // Once a load succeeds, its container is kept, so the fifth request returns the same one
    // without loading and the total stays at two.
    auto third = manager.container(MLXQwenVariant::qwen3_4B);
    auto fourth = manager.container(MLXQwenVariant::qwen3_4B);
    const auto loadedThird = outcomeOf(std::move(third));
    const auto loadedFourth = outcomeOf(std::move(fourth));
    ASSERT_TRUE(loadedThird.value && loadedFourth.value);
    EXPECT_EQ(*loadedThird.value, *loadedFourth.value);
    EXPECT_EQ(*outcomeOf(manager.container(MLXQwenVariant::qwen3_4B)).value, *loadedThird.value);
    EXPECT_EQ(loads, 2);
    // The loader was handed candidate 3, the only folder present.
    EXPECT_EQ(loadedFrom, candidate(3));
}

TEST_F(MLXModelManagerTest, IdleTimerAndMemoryPressureReleaseEveryLoadedModel)
{
    writeFile(candidate(0) + "/config.json");
    writeFile(MLXModelManager::candidateFolders("mlx-community/Qwen3-8B-4bit")[0] + "/config.json");
    // Idle timeout of 300 ms. Both models load at about 0 ms and reusing the 4B at 150 ms restarts
    // the shared timer. The 8B is still loaded at 350 ms, though that is past 300 ms since its own
    // load. By 600 ms, 450 ms after the last use, both are gone.
    MLXModelManager manager(hub, loader(), 300ms);
    ASSERT_TRUE(outcomeOf(manager.container(MLXQwenVariant::qwen3_4B)).value);
    ASSERT_TRUE(outcomeOf(manager.container(MLXQwenVariant::qwen3_8B)).value);
    QTest::qWait(150);
    // Using one variant restarts the shared timer for both.
    ASSERT_TRUE(outcomeOf(manager.container(MLXQwenVariant::qwen3_4B)).value);
    QTest::qWait(200);
    EXPECT_TRUE(manager.isLoaded(MLXQwenVariant::qwen3_8B));
    QTest::qWait(250);
    EXPECT_FALSE(manager.isLoaded(MLXQwenVariant::qwen3_4B));
    EXPECT_FALSE(manager.isLoaded(MLXQwenVariant::qwen3_8B));
    // Unloading leaves the download state alone, so the variant reads as downloaded.
    EXPECT_EQ(manager.state(MLXQwenVariant::qwen3_4B), State::of(Kind::downloaded));

    ASSERT_TRUE(outcomeOf(manager.container(MLXQwenVariant::qwen3_8B)).value);
    manager.handleMemoryPressure();
    EXPECT_FALSE(manager.isLoaded(MLXQwenVariant::qwen3_8B));
    // Three loads: the 4B, the 8B, and the 8B again after the idle release. The 4B reused at 150
    // ms was already loaded.
    EXPECT_EQ(loads, 3);
}

TEST_F(MLXModelManagerTest, MissingModelIsDownloadedWithProgressIntoTheCacheFolder)
{
    // Each listed file carries a hash of its content. config.json's oid is the SHA-1 of "blob",
    // its size, a NUL byte and the content. The weights carry their SHA-256 and size under lfs.
    const QByteArray config = R"({"model_type":"qwen3"})";
    const QByteArray weights(300000, 'q');
    const QByteArray blob = QCryptographicHash::hash("blob " + QByteArray::number(config.size()) + '\0' + config,
                                                     QCryptographicHash::Sha1).toHex();
    const QJsonArray listing{
        QJsonObject{{"type", "file"}, {"path", "config.json"}, {"size", config.size()}, {"oid", QString(blob)}},
        QJsonObject{{"type", "file"}, {"path", "model.safetensors"}, {"size", weights.size()}, {"oid", "1"},
                    {"lfs", QJsonObject{{"oid", QString(QCryptographicHash::hash(weights, QCryptographicHash::Sha256).toHex())},
                                        {"size", weights.size()}}}}};
    // Scripts the tree listing for the main revision and both file downloads at their resolve
    // paths.
    server.script("GET", "/api/models/mlx-community/Qwen3-4B-4bit/tree/main",
                  Reply::json(200, QJsonDocument(listing).toJson(QJsonDocument::Compact)));
    server.script("GET", "/mlx-community/Qwen3-4B-4bit/resolve/main/config.json", Reply::bytes(config));
    server.script("GET", "/mlx-community/Qwen3-4B-4bit/resolve/main/model.safetensors", Reply::bytes(weights));

    MLXModelManager manager(hub, loader());
    std::vector<State> states;
    // Records the 4B state at every change so the sequence of progress reports can be checked.
    QObject::connect(&manager, &MLXModelManager::statesChanged,
                     [&] { states.push_back(manager.state(MLXQwenVariant::qwen3_4B)); });
    // With no candidate folder present, container downloads the model before loading it.
    ASSERT_TRUE(outcomeOf(manager.container(MLXQwenVariant::qwen3_4B)).value);
    QTest::qWait(50);  // any late progress report

    // The download lands in candidate 0, the caches models folder, and the loader is handed that
    // folder.
    EXPECT_EQ(loadedFrom, candidate(0));
    EXPECT_TRUE(QFile::exists(candidate(0) + "/model.safetensors"));
    ASSERT_GE(states.size(), 2u);
    // The first report is downloading at 0 and the last is downloaded.
    EXPECT_EQ(states.front(), State::downloading(0));
    EXPECT_EQ(states.back(), State::of(Kind::downloaded));
    EXPECT_EQ(manager.state(MLXQwenVariant::qwen3_4B), State::of(Kind::downloaded));
    // The measured size includes at least the 300000-byte weights.
    EXPECT_GE(manager.diskSizes().value(MLXQwenVariant::qwen3_4B), weights.size());
}
