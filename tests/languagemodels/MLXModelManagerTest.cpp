/*
 * Exercises MLXModelManager against scratch user folders and a scripted model hub. It covers where
 * the manager looks for each Qwen3 variant, how it probes, measures and deletes them, and how it
 * shares and releases loaded models. It also covers downloads that succeed, lack weights, are
 * cancelled or are cut off by quitting. The fixture points the hub setting at its FakeApiServer,
 * clears every candidate root before each test, and supplies a loader that counts calls, records
 * the folder and can be made to throw. Tests build a manager, drive container() or download()
 * through outcomeOf, then check state(), diskSizes() and the files left.
 */
#include "languagemodels/MLXModelManager.h"

#include "engines/llm/LlmError.h"
#include "platform/Folders.h"
#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "platform/ServiceHosts.h"
#include "support/FakeApiServer.h"
#include "support/FakeModelHub.h"
#include "support/PrivateSettingsStore.h"
#include "support/TaskOutcome.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using Kind = MLXModelManager::DownloadState::Kind;
using State = MLXModelManager::DownloadState;
using Reply = FakeApiServer::Reply;

namespace {
const QString repository4B = QStringLiteral("mlx-community/Qwen3-4B-4bit");

// Creates the parent folders first. A failed open ends only this helper through ASSERT, not the
// calling test, so later checks in the caller still run.
void writeFile(const QString& path, const QByteArray& content = QByteArray(5000, 'w'))
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A model as the runtime reads it, the weights carrying the size.
void writeModel(const QString& folder, qsizetype weights = 5000)
{
    // Config and tokenizer hold empty JSON objects; only the weights file's size varies between
    // calls.
    writeFile(folder + "/config.json", "{}");
    writeFile(folder + "/tokenizer.json", "{}");
    writeFile(folder + "/model.safetensors", QByteArray(weights, 'w'));
}

class MLXModelManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every manager built over this store sends its hub requests to the test server.
        settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server.baseUrl());
        // Clears all four candidate roots, so one test's models or leftovers never make a variant
        // look downloaded in the next. The download test calls SetUp again per case for the same
        // reason.
        for (const QString& root : {folders.cache + "/models", folders.documents + "/huggingface",
                                    folders.home + "/.cache/huggingface", folders.data + "/Mirvel/MLX"})
            QDir(root).removeRecursively();
    }
    // The manager's loader: a distinct stand-in per load (never dereferenced), or a failure.
    MLXModelManager::Loader loader()
    {
        // Runs once per real load and records the folder it was given. It bumps the counter, then
        // either throws the message the failure test expects or wraps the address of one of four
        // slots. Consecutive loads therefore yield different values that compare by address.
        return [this](const QString& folder, std::stop_token) {
            loadedFrom = folder;
            const int index = loads++;
            if (failLoads)
                throw std::runtime_error("config.json: unsupported model type");
            return MLXModelManager::Container(MLXModelManager::Container(), reinterpret_cast<llm::Model*>(&tokens[index % 4]));
        };
    }
    // Index 0 is the cache's models folder, where downloads land, and 1 is the Documents
    // huggingface folder. Index 2 is the hub cache's snapshots folder and 3 the app data folder,
    // in the order the first test spells out.
    QString candidate(int index) const { return MLXModelManager::candidateFoldersIn(folders, repository4B)[index]; }

    const UserFolders folders = TestSupport::folders();
    FakeApiServer server;
    PrivateSettingsStore settings;
    HttpClient http;
    ModelHubClient hub{http, settings};
    // Atomic because the loader can run on a worker thread while the test reads the count.
    std::atomic<int> loads = 0;
    // Read by the loader at each call, so a test can turn failures on and off between requests.
    std::atomic<bool> failLoads = false;
    QString loadedFrom;
    // Only the addresses are used, as the loaded containers; the values are never read.
    std::array<int, 4> tokens{};
};
}

TEST_F(MLXModelManagerTest, CandidateFoldersLieInTheFoldersHandedIn)
{
    const QString home = TestSupport::temporaryRoot() + "/ana";
    const UserFolders handed{home, home + "/.local/share", home + "/.cache", home + "/.config", home + "/Documents"};
    // Four candidates in probe order, each built from one of the handed-in folders, never from the
    // real home.
    EXPECT_EQ(MLXModelManager::candidateFoldersIn(handed, repository4B),
              (QStringList{home + "/.cache/models/mlx-community/Qwen3-4B-4bit",
                           home + "/Documents/huggingface/models/mlx-community/Qwen3-4B-4bit",
                           home + "/.cache/huggingface/hub/models--mlx-community--Qwen3-4B-4bit/snapshots",
                           home + "/.local/share/Mirvel/MLX/models/mlx-community/Qwen3-4B-4bit"}));
    // With the third argument true, the hub cache entry becomes the repository's own folder
    // instead of its snapshots subfolder; the deletion check below walks this form.
    EXPECT_EQ(MLXModelManager::candidateFoldersIn(handed, repository4B, true)[2],
              home + "/.cache/huggingface/hub/models--mlx-community--Qwen3-4B-4bit");
    // A repository id must be exactly an organisation and a name; no slash, an extra slash, a lone
    // slash or empty input all give no candidates.
    for (const char* malformed : {"Qwen3", "a/b/c", "/", ""})
        EXPECT_TRUE(MLXModelManager::candidateFoldersIn(handed, malformed).isEmpty()) << malformed;
    const MLXModelManager manager(hub, handed, loader());
    // Downloads land in the root of the first candidate.
    EXPECT_EQ(manager.downloadsRoot(), home + "/.cache/models");
    EXPECT_EQ(manager.candidateFolders(repository4B), MLXModelManager::candidateFoldersIn(handed, repository4B));
}

TEST_F(MLXModelManagerTest, ProbingMeasuringAndDeletingAcrossCandidates)
{
    // An empty first candidate and a second one holding what a killed download
    // left do not count (its temporary file goes); the hub cache's snapshot does.
    QDir().mkpath(candidate(0));
    writeFile(candidate(1) + "/config.json", "{}");
    writeFile(candidate(1) + "/.model.safetensors.partial", QByteArray(100000, 'p'));
    // In the hub cache the files sit in a revision folder under snapshots, yet the folder reported
    // below is the snapshots folder itself.
    writeModel(candidate(2) + "/abc123");
    // The app data candidate holds only a hidden file, so it does not count either, though it is
    // larger than the model.
    writeFile(candidate(3) + "/.hidden", QByteArray(100000, 'h'));
    MLXModelManager manager(hub, folders, loader());
    EXPECT_EQ(manager.localModelFolder(MLXQwenVariant::qwen3_4B), candidate(2));
    EXPECT_EQ(manager.state(MLXQwenVariant::qwen3_4B), State::of(Kind::downloaded));
    EXPECT_EQ(manager.state(MLXQwenVariant::qwen3_8B), State::of(Kind::notDownloaded));
    // Bounds rather than an exact size: the 5000-byte weights and two small files as measured on
    // disk. The upper bound shows the 100000-byte partial and hidden files are left out.
    EXPECT_GE(manager.diskSizes().value(MLXQwenVariant::qwen3_4B), 4096);
    EXPECT_LT(manager.diskSizes().value(MLXQwenVariant::qwen3_4B), 100000);  // the first found is measured
    EXPECT_TRUE(QFile::exists(candidate(1) + "/.model.safetensors.partial"));  // not where downloads land

    // The folder downloads land in, made since the start: its organisation folder goes with its last model.
    QDir().mkpath(candidate(0));
    // Removes every candidate for the variant, including the one with the partial file and the one
    // with the hidden file, as the loop over the repository-level folders checks.
    EXPECT_TRUE(manager.deleteModel(MLXQwenVariant::qwen3_4B));
    for (const QString& folder : MLXModelManager::candidateFoldersIn(folders, repository4B, true))
        EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(candidate(0)).absolutePath()));
    EXPECT_EQ(manager.state(MLXQwenVariant::qwen3_4B), State::of(Kind::notDownloaded));
    EXPECT_EQ(manager.diskSizes().value(MLXQwenVariant::qwen3_4B), 0);
    // With nothing left to delete, a second call reports false.
    EXPECT_FALSE(manager.deleteModel(MLXQwenVariant::qwen3_4B));
}

TEST_F(MLXModelManagerTest, ConcurrentRequestsShareOneLoadAndFailuresLeaveFailed)
{
    writeModel(candidate(3));
    failLoads = true;
    MLXModelManager manager(hub, folders, loader());
    // Both requests start before either is awaited, so the second joins the first's load. A single
    // loader call shows that a failure is shared as well.
    auto first = manager.container(MLXQwenVariant::qwen3_4B);
    auto second = manager.container(MLXQwenVariant::qwen3_4B);
    const auto failedFirst = outcomeOf(std::move(first));
    const auto failedSecond = outcomeOf(std::move(second));
    EXPECT_EQ(loads, 1);
    ASSERT_TRUE(failedFirst.errorAs<std::runtime_error>());
    ASSERT_TRUE(failedSecond.errorAs<std::runtime_error>());
    // The failure stays in state, with the loader's message, until isDownloaded looks at the disk
    // again.
    EXPECT_EQ(manager.state(MLXQwenVariant::qwen3_4B), State::failed("config.json: unsupported model type"));
    // A failed variant whose folder is there reads as downloaded again.
    EXPECT_TRUE(manager.isDownloaded(MLXQwenVariant::qwen3_4B));
    EXPECT_EQ(manager.state(MLXQwenVariant::qwen3_4B), State::of(Kind::downloaded));

    failLoads = false;
    // A failed variant can be loaded again; this pair also shares a single load.
    auto third = manager.container(MLXQwenVariant::qwen3_4B);
    auto fourth = manager.container(MLXQwenVariant::qwen3_4B);
    const auto loadedThird = outcomeOf(std::move(third));
    const auto loadedFourth = outcomeOf(std::move(fourth));
    ASSERT_TRUE(loadedThird.value && loadedFourth.value);
    EXPECT_EQ(*loadedThird.value, *loadedFourth.value);
    // A request while the model is still held reuses the same container, so the count stays at
    // two.
    EXPECT_EQ(*outcomeOf(manager.container(MLXQwenVariant::qwen3_4B)).value, *loadedThird.value);
    EXPECT_EQ(loads, 2);
    // Only candidate 3 holds a model, so that is the folder the loader receives.
    EXPECT_EQ(loadedFrom, candidate(3));
}

TEST_F(MLXModelManagerTest, IdleTimerAndMemoryPressureReleaseEveryLoadedModel)
{
    writeModel(candidate(0));
    writeModel(MLXModelManager::candidateFoldersIn(folders, "mlx-community/Qwen3-8B-4bit")[0]);
    // The fourth argument sets the idle timeout to 300 ms.
    MLXModelManager manager(hub, folders, loader(), 300ms);
    ASSERT_TRUE(outcomeOf(manager.container(MLXQwenVariant::qwen3_4B)).value);
    ASSERT_TRUE(outcomeOf(manager.container(MLXQwenVariant::qwen3_8B)).value);
    QTest::qWait(150);
    // Using one variant restarts the shared timer for both.
    ASSERT_TRUE(outcomeOf(manager.container(MLXQwenVariant::qwen3_4B)).value);
    QTest::qWait(200);
    // Both load at 0 and the 4B is used at 150 ms, which restarts the shared timer to fire at 450
    // ms. At 350 ms the 8B, idle for 350 ms, is still held; by 600 ms both are released.
    EXPECT_TRUE(manager.isLoaded(MLXQwenVariant::qwen3_8B));
    QTest::qWait(250);
    EXPECT_FALSE(manager.isLoaded(MLXQwenVariant::qwen3_4B));
    EXPECT_FALSE(manager.isLoaded(MLXQwenVariant::qwen3_8B));
    // Releasing drops the loaded model but keeps the files, so the state returns to downloaded.
    EXPECT_EQ(manager.state(MLXQwenVariant::qwen3_4B), State::of(Kind::downloaded));

    ASSERT_TRUE(outcomeOf(manager.container(MLXQwenVariant::qwen3_8B)).value);
    // Memory pressure releases at once without waiting for the timer. Three loads in all: the 8B
    // had to be loaded again after the idle release.
    manager.handleMemoryPressure();
    EXPECT_FALSE(manager.isLoaded(MLXQwenVariant::qwen3_8B));
    EXPECT_EQ(loads, 3);
}

TEST_F(MLXModelManagerTest, MissingModelIsDownloadedWithProgressIntoTheCacheFolder)
{
    const QByteArray weights(300000, 'q');
    // No candidate holds the 4B, so container() must download it before loading.
    FakeModelHub::serve(server, "mlx-community/Qwen3-4B-4bit",
                        {{"config.json", R"({"model_type":"qwen3"})"}, {"tokenizer.json", "{}"}, {"model.safetensors", weights}});

    MLXModelManager manager(hub, folders, loader());
    std::vector<State> states;
    // Records the 4B state on every change signal, so the first and last reported states can be
    // checked.
    QObject::connect(&manager, &MLXModelManager::statesChanged,
                     [&] { states.push_back(manager.state(MLXQwenVariant::qwen3_4B)); });
    ASSERT_TRUE(outcomeOf(manager.container(MLXQwenVariant::qwen3_4B)).value);
    QTest::qWait(50);  // any late progress report

    EXPECT_EQ(loadedFrom, candidate(0));
    EXPECT_TRUE(QFile::exists(candidate(0) + "/model.safetensors"));
    ASSERT_GE(states.size(), 2u);
    // The first change is downloading at zero and the last is downloaded; any number of progress
    // steps may come between them.
    EXPECT_EQ(states.front(), State::downloading(0));
    EXPECT_EQ(states.back(), State::of(Kind::downloaded));
    EXPECT_EQ(manager.state(MLXQwenVariant::qwen3_4B), State::of(Kind::downloaded));
    // The measured size covers at least the served weights.
    EXPECT_GE(manager.diskSizes().value(MLXQwenVariant::qwen3_4B), weights.size());
}

// A download fetches what the runtime reads (the configuration, the tokenizer
// and the weights, in one file or in the shards an index names) from one
// listing, nothing else the repository holds, and loads nothing.
TEST_F(MLXModelManagerTest, ADownloadFetchesWhatTheRuntimeReadsAndLoadsNothing)
{
    const FakeModelHub::Files common = {{"config.json", "{}"}, {"tokenizer.json", "{}"}, {"merges.txt", "a b"},
                                        {"tokenizer_config.json", "{}"}, {"onnx/model.json", "{}"}};
    const struct {
        const char* name;
        FakeModelHub::Files weights;
    } cases[] = {
        {"one file", {{"model.safetensors", QByteArray(3000, 'w')}}},
        {"shards", {{"model.safetensors.index.json",
                     R"({"weight_map":{"a":"model-00001-of-00002.safetensors","b":"model-00002-of-00002.safetensors"}})"},
                    {"model-00001-of-00002.safetensors", QByteArray(2000, 'a')},
                    {"model-00002-of-00002.safetensors", QByteArray(1000, 'b')}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the candidate roots between cases. Each case gets its own server so request
        // counts do not mix.
        SetUp();
        FakeApiServer host;
        // The fixture's hub follows this setting, so its requests reach this case's server, whose
        // count the last check reads.
        settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), host.baseUrl());
        FakeModelHub::Files files = common;
        // The weights are appended to the common files. Those include merges.txt, a tokenizer
        // config and an onnx file, none of which may be fetched.
        files.insert(files.end(), c.weights.cbegin(), c.weights.cend());
        FakeModelHub::serve(host, repository4B.toUtf8(), files);
        MLXModelManager manager(hub, folders, loader());

        const TaskOutcome<QString> outcome = outcomeOf(manager.download(MLXQwenVariant::qwen3_4B));
        ASSERT_TRUE(outcome.value) << failureText(outcome.error).toStdString();
        // The download resolves to the folder it filled, the cache candidate.
        EXPECT_EQ(*outcome.value, candidate(0));
        EXPECT_EQ(manager.state(MLXQwenVariant::qwen3_4B), State::of(Kind::downloaded));
        EXPECT_GT(manager.diskSizes().value(MLXQwenVariant::qwen3_4B), 0);
        EXPECT_FALSE(manager.isLoaded(MLXQwenVariant::qwen3_4B));
        EXPECT_EQ(loads, 0);
        // Lists only top-level files, so a fetched onnx/model.json would not show here; the
        // request count below catches it instead.
        QStringList fetched = QDir(candidate(0)).entryList(QDir::Files);
        QStringList expected{"config.json", "tokenizer.json"};
        for (const auto& [path, content] : c.weights)
            expected.append(QString::fromUtf8(path));
        fetched.sort();
        expected.sort();
        EXPECT_EQ(fetched, expected);
        // For one file, three files plus the listing make four requests. For shards, config,
        // tokenizer, index and two shards make five files and six requests.
        EXPECT_EQ(host.requestCount(), std::size_t(expected.size()) + 1);  // and the one listing
    }
}

// A repository without weights is no model: its download fails and leaves nothing.
TEST_F(MLXModelManagerTest, ARepositoryWithoutWeightsFailsAndLeavesNothing)
{
    FakeModelHub::serve(server, repository4B.toUtf8(), {{"config.json", "{}"}, {"tokenizer.json", "{}"}});
    MLXModelManager manager(hub, folders, loader());
    const TaskOutcome<QString> outcome = outcomeOf(manager.download(MLXQwenVariant::qwen3_4B));
    // The error says a file is missing, and the state becomes failed rather than notDownloaded,
    // unlike a cancel.
    ASSERT_TRUE(outcome.errorAs<ModelHubError>());
    EXPECT_EQ(outcome.errorAs<ModelHubError>()->kind(), ModelHubError::Kind::missingFile);
    EXPECT_EQ(manager.state(MLXQwenVariant::qwen3_4B).kind, Kind::failed);
    // The cache candidate it would have filled is not left behind.
    EXPECT_FALSE(QFileInfo::exists(candidate(0)));
}

// A cancelled download did not fail, and leaves neither its files nor the
// folders it made; a folder that was there before stays, empty or not.
TEST_F(MLXModelManagerTest, ACancelledDownloadIsNoFailureAndLeavesNothing)
{
    const FakeModelHub::Files files = {{"config.json", "{}"}, {"tokenizer.json", "{}"}, {"model.safetensors", QByteArray(300000, 'q')}};
    // Scripted by hand instead of through serve, so the weights reply can be delayed; the listing
    // still names all three files.
    server.script("GET", "/api/models/mlx-community/Qwen3-4B-4bit/tree/main", Reply::json(200, FakeModelHub::listing(files)));
    for (const auto& [path, content] : files) {
        Reply reply = Reply::bytes(content);
        // Every round's weights are still on their way when it cancels.
        if (path == "model.safetensors")
            reply.delay = std::chrono::seconds(5);
        server.script("GET", "/mlx-community/Qwen3-4B-4bit/resolve/main/" + path, reply);
    }
    const QString models = folders.cache + "/models";
    const QString organisation = QFileInfo(candidate(0)).absolutePath();
    const struct {
        const char* name;
        QString madeBefore;  // by the user; none when empty
        QString leftAfter;   // the innermost folder left; none when empty
    } cases[] = {
        {"nothing there", {}, {}},
        {"the cache's models folder", models, models},
        {"an empty organisation folder", organisation, organisation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a models folder. The manager is built before the user's folder
        // is made, so its start-up removal of empty folders cannot take that folder.
        QDir(models).removeRecursively();
        MLXModelManager manager(hub, folders, loader());
        if (!c.madeBefore.isEmpty())
            QDir().mkpath(c.madeBefore);
        QCoro::Task<MLXModelManager::Container> loading = manager.container(MLXQwenVariant::qwen3_4B);
        // The delay holds back only the weights, so after 200 ms the download must still be in
        // progress.
        QTest::qWait(200);
        ASSERT_EQ(manager.state(MLXQwenVariant::qwen3_4B).kind, Kind::downloading);
        manager.cancelDownload(MLXQwenVariant::qwen3_4B);

        const auto outcome = outcomeOf(std::move(loading));
        ASSERT_TRUE(outcome.errorAs<HttpError>());
        // The waiting request sees a cancelled HttpError, while the state goes back to
        // notDownloaded rather than failed.
        EXPECT_EQ(outcome.errorAs<HttpError>()->kind(), HttpError::Kind::cancelled);
        EXPECT_EQ(manager.state(MLXQwenVariant::qwen3_4B), State::of(Kind::notDownloaded));
        EXPECT_FALSE(QFileInfo::exists(candidate(0)));
        if (c.leftAfter.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(models));
        } else {
            // A folder made before stays and ends empty. The next folder inward is gone: the
            // organisation folder when the models folder was made, the candidate itself when the
            // organisation folder was.
            EXPECT_TRUE(QDir(c.leftAfter).isEmpty());
            EXPECT_FALSE(QFileInfo::exists(c.leftAfter == models ? organisation : candidate(0)));
        }
        EXPECT_EQ(loads, 0);
    }
}

TEST_F(MLXModelManagerTest, QuittingDuringADownloadLeavesNoModelFolder)
{
    Reply slow = Reply::bytes(QByteArray(300000, 'q'));
    // The five-second delay keeps the download in flight when the scope closes.
    slow.delay = std::chrono::seconds(5);
    server.script("GET", "/mlx-community/Qwen3-4B-4bit/resolve/main/model.safetensors", slow);
    FakeModelHub::serve(server, "mlx-community/Qwen3-4B-4bit",
                        {{"config.json", "{}"}, {"tokenizer.json", "{}"}, {"model.safetensors", QByteArray(300000, 'q')}});
    const QString organisation = QFileInfo(candidate(0)).absolutePath();
    {
        // Made and gone in the program's order: the event loop has ended, so the download never resumes.
        HttpClient quittingHttp;
        ModelHubClient quittingHub(quittingHttp, settings);
        MLXModelManager manager(quittingHub, folders, loader());
        QCoro::Task<MLXModelManager::Container> loading = manager.container(MLXQwenVariant::qwen3_4B);
        QTest::qWait(300);
        // By now the download has made the cache candidate, so its absence afterwards shows that
        // destroying the manager removed it.
        ASSERT_TRUE(QFileInfo::exists(candidate(0)));
    }
    EXPECT_FALSE(QFileInfo::exists(candidate(0)));
    EXPECT_FALSE(QFileInfo::exists(organisation));

    // One killed before it could clean up leaves empty folders; the next start removes them.
    QDir().mkpath(candidate(0));
    // Construction alone removes the empty candidate and its organisation folder; no call is
    // needed.
    MLXModelManager next(hub, folders, loader());
    EXPECT_FALSE(QFileInfo::exists(organisation));
    EXPECT_EQ(next.state(MLXQwenVariant::qwen3_4B), State::of(Kind::notDownloaded));
}

TEST_F(MLXModelManagerTest, QuittingDuringALoadStopsIt)
{
    writeModel(candidate(0));
    // Atomic because the loader writes them on a worker thread while the test reads them.
    std::atomic<bool> loading = false;
    std::atomic<bool> stopped = false;
    {
        // Waits as a large model's load does, for at most a while, so a missed stop fails instead of hanging.
        MLXModelManager manager(hub, folders, [&](const QString&, std::stop_token stop) -> MLXModelManager::Container {
            loading = true;
            for (QDeadlineTimer deadline(10s); !deadline.hasExpired() && !stop.stop_requested();)
                std::this_thread::sleep_for(5ms);
            stopped = stop.stop_requested();
            throw llm::GenerationCancelled();
        });
        QCoro::Task<MLXModelManager::Container> task = manager.container(MLXQwenVariant::qwen3_4B);
        // Waits up to five seconds for the load to start, so the manager is destroyed in the
        // middle of it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return loading.load(); }, 5000));
    }
    // Without the event loop, as in the program after Quit: the load's coroutine never resumes once the manager is gone.
    QThreadPool::globalInstance()->waitForDone(15000);
    // True only if destroying the manager requested a stop on the loader's token before the
    // deadline.
    EXPECT_TRUE(stopped) << "the load was not told the program quits";
}
