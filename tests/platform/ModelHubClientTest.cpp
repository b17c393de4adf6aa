/*
 * Exercises ModelHubClient against scripted FakeApiServer instances. Each test points the
 * model-hub setting at a fake server and scripts the listing and file replies. It then runs a
 * download to completion through outcomeOf and checks the returned folder, the error kind and
 * message, the request count and what is left on disk. The fixture builds listings in the hub's
 * tree format, with Git blob SHA-1 ids for small files and SHA-256 LFS entries for safetensors
 * weights, so verification passes unless a test overrides a hash. The client is expected to fetch
 * the listing first and to refuse bad names and implausible sizes before any file request. It must
 * also stay within listed sizes and deadlines, and on failure leave no new target folder.
 */
#include "platform/DiskSpace.h"
#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "platform/ServiceHosts.h"

#include "support/FakeApiServer.h"
#include "support/FakeModelHub.h"
#include "support/PrivateSettingsStore.h"
#include "support/ScratchMount.h"
#include "support/TaskOutcome.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <variant>

using namespace std::chrono_literals;
using Reply = FakeApiServer::Reply;

namespace {
// The repository's tree listing, which the client fetches before any file, with the query
// recursive=true.
const QByteArray listingPath = "/api/models/openai/whisper-tiny/tree/main";

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed makes every call return the same bytes, so expected content is reproducible
    // across runs.
    QRandomGenerator generator(7);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

QByteArray gitBlobSha1(const QByteArray& content)
{
    // The Git blob object id, which is the SHA-1 of "blob <size>\0" followed by the content. The
    // listing gives it as the oid of non-LFS files.
    return QCryptographicHash::hash("blob " + QByteArray::number(content.size()) + '\0' + content,
                                    QCryptographicHash::Sha1)
        .toHex();
}

// The fixture holds one fake server for the common case and a client built on the shared settings
// and HTTP client. Tests that need a differently behaving hub re-point the setting at their own
// server.
class ModelHubClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server.baseUrl());
        // Order matters: files[0] is the config and files[1] is the weights, which several tests
        // replace with a special reply.
        files = {{"config.json", R"({"d_model":384})"}, {"model.safetensors", randomBytes(400000)}, {"merges.txt", "a b\n"}};
        // Each file is served under the hub's resolve/main path; tokenizer.json and
        // pytorch_model.bin are listed or requested but never served.
        server.script("GET", listingPath, Reply::json(200, listing()));
        for (const auto& [name, content] : files)
            server.script("GET", "/openai/whisper-tiny/resolve/main/" + name, Reply::bytes(content));
    }

    // The tree listing of the files, the weights as a large (LFS) file.
    QByteArray listing(const QByteArray& weightsHash = {}) const { return listingOf(files, weightsHash); }

    static QByteArray listingOf(const std::vector<std::pair<QByteArray, QByteArray>>& files,
                                const QByteArray& weightsHash = {})
    {
        // A directory entry leads the listing, so the client must skip non-file entries.
        QJsonArray entries{QJsonObject{{"type", "directory"}, {"path", "onnx"}, {"oid", "0"}, {"size", 0}}};
        for (const auto& [name, content] : files) {
            QJsonObject entry{{"type", "file"}, {"path", QString::fromUtf8(name)}, {"size", content.size()}};
            if (name.endsWith(".safetensors")) {
                // A non-empty weightsHash lets a test list a SHA-256 that the served bytes cannot
                // match, which should end in checksumMismatch.
                const QByteArray sha = weightsHash.isEmpty()
                    ? QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() : weightsHash;
                // LFS entries carry a placeholder git oid; the real digest for them is the SHA-256
                // in the lfs object.
                entry.insert("oid", "1234");
                entry.insert("lfs", QJsonObject{{"oid", QString(sha)}, {"size", content.size()}, {"pointerSize", 134}});
            } else {
                entry.insert("oid", QString(gitBlobSha1(content)));
            }
            entries.append(entry);
        }
        // Always listed and never served. A download that asks for it must refuse it from its name
        // alone.
        entries.append(QJsonObject{{"type", "file"}, {"path", "pytorch_model.bin"}, {"oid", "ab"}, {"size", 5},
                                   {"lfs", QJsonObject{{"oid", "cd"}, {"size", 5}}}});
        return QJsonDocument(entries).toJson(QJsonDocument::Compact);
    }

    ModelHubClient::Download request(std::vector<double>* fractions = nullptr) const
    {
        ModelHubClient::Download download;
        download.repository = QStringLiteral("openai/whisper-tiny");
        // Optional merges.txt is served, while optional tokenizer.json is absent from the listing,
        // so a missing optional file must not fail the download.
        download.requiredFiles = {"config.json", "model.safetensors"};
        download.optionalFiles = {"merges.txt", "tokenizer.json"};
        download.targetFolder = target.filePath(QStringLiteral("openai_whisper-tiny"));
        // The callback records every reported fraction only when the caller passes a vector.
        if (fractions)
            download.progress = [fractions](double f) { fractions->push_back(f); };
        return download;
    }

    // Points the client at `hub`, which serves `served` as the repository.
    void serve(FakeApiServer& hub, const std::vector<std::pair<QByteArray, QByteArray>>& served)
    {
        // FakeApiServer serves the first reply scripted for a path, so a test scripts its special
        // replies before calling serve.
        settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), hub.baseUrl());
        hub.script("GET", listingPath, Reply::json(200, listingOf(served)));
        for (const auto& [name, content] : served)
            hub.script("GET", "/openai/whisper-tiny/resolve/main/" + name, Reply::bytes(content));
    }

    TaskOutcome<QString> download(ModelHubClient::Download download)
    {
        // outcomeOf runs the coroutine to its end and captures either the folder or the thrown
        // error.
        return outcomeOf(client.download(std::move(download)));
    }

    // Members are built in declaration order, so http and settings exist before the client that is
    // given them.
    std::vector<std::pair<QByteArray, QByteArray>> files;
    QTemporaryDir target{TestSupport::temporaryRoot() + QStringLiteral("/hub-XXXXXX")};
    FakeApiServer server;
    PrivateSettingsStore settings;
    HttpClient http;
    // The 400 ms argument is the stall time: the trickle test's bytes, 100 ms apart, stay within
    // it, and the stalled-server case ends on it.
    ModelHubClient client{http, settings, 400ms};
};
}

TEST_F(ModelHubClientTest, DownloadsTheListedDataFilesCheckedIntoTheTargetFolder)
{
    std::vector<double> fractions;
    const TaskOutcome<QString> outcome = download(request(&fractions));

    ASSERT_TRUE(outcome.value) << failureText(outcome.error).toStdString();
    const QString folder = *outcome.value;
    EXPECT_EQ(folder, request().targetFolder);
    // Hidden entries are listed too, so a leftover ".partial" file would make the comparison fail.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    // Only listed, requested files arrive: tokenizer.json is unlisted, and pytorch_model.bin is
    // never asked for.
    EXPECT_EQ(names, (QStringList{"config.json", "merges.txt", "model.safetensors"}));
    for (const auto& [name, content] : files)
        EXPECT_EQ(TestSupport::readFile(folder + u'/' + QString(name)), content) << name.toStdString();

    ASSERT_FALSE(fractions.empty());
    // Progress starts at exactly 0, ends at exactly 1 and never goes backwards.
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(server.requests().front().query, "recursive=true");
}

// A fast line delivers a model in many small pieces: the main thread hears of
// them a few times a second, never once per piece.
TEST_F(ModelHubClientTest, ProgressReachesTheMainThreadAFewTimesASecondNotPerPiece)
{
    const QByteArray piece = randomBytes(64 << 10);
    // With 64 KiB pieces, 6 MiB is 6 × 16 = 96 pieces.
    constexpr std::size_t size = 6u << 20;  // 96 pieces in half a second
    FakeApiServer hub;
    settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), hub.baseUrl());
    FakeModelHub::serveWithWeights(hub, "openai/whisper-tiny", {{"config.json", "{}"}}, piece, size, 12u << 20);

    std::vector<double> fractions;
    bool offTheMainThread = false;
    ModelHubClient::Download paced = request();
    paced.optionalFiles = {};
    // The callback notes whether any report ran on a thread other than the application's main
    // thread.
    paced.progress = [&](double fraction) {
        offTheMainThread = offTheMainThread || QThread::currentThread() != qApp->thread();
        fractions.push_back(fraction);
    };
    QElapsedTimer clock;
    clock.start();
    const TaskOutcome<QString> outcome = download(paced);
    const qint64 elapsed = clock.elapsed();

    ASSERT_TRUE(outcome.value) << failureText(outcome.error).toStdString();
    EXPECT_FALSE(offTheMainThread);
    // This allows one report per elapsed progress interval plus three spare, far fewer than one
    // per piece.
    EXPECT_LE(qint64(fractions.size()), elapsed / ModelHubClient::progressInterval.count() + 3) << elapsed << " ms";
    // At least one report must lie strictly between 0 and 1, so throttling cannot collapse into
    // the two ends alone.
    EXPECT_TRUE(std::any_of(fractions.begin(), fractions.end(), [](double f) { return f > 0 && f < 1; }));
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(fractions.back(), 1.0);
}

TEST_F(ModelHubClientTest, AFailedOrCancelledDownloadLeavesNothingThatLooksInstalled)
{
    // Variants of the weights reply: cut after 1000 bytes, never answered, or answered only after
    // 5 s.
    Reply truncated = Reply::bytes(files[1].second);
    truncated.delivery = FakeApiServer::Delivery::cutAfterBytes;
    truncated.cutAfter = 1000;
    Reply stalled = Reply::bytes(files[1].second);
    stalled.delivery = FakeApiServer::Delivery::stall;
    Reply slow = Reply::bytes(files[1].second);
    slow.delay = 5s;

    using Http = HttpError::Kind;
    using Hub = ModelHubError::Kind;
    const QByteArray weightsPath = "/openai/whisper-tiny/resolve/main/model.safetensors";
    // Each case replaces one path with a failing reply and expects either an HTTP error kind or a
    // hub error kind.
    const struct {
        const char* name;
        QByteArray path;
        Reply reply;
        bool cancel;
        std::variant<Http, Hub> expected;
    } cases[] = {
        {"unknown repository", listingPath, Reply::json(404, R"({"error":"Repository not found"})"), false,
         Hub::repositoryNotFound},
        {"truncated weights", weightsPath, truncated, false, Http::transport},
        {"damaged weights", listingPath, Reply::json(200, listing(QByteArray(64, 'a'))), false, Hub::checksumMismatch},
        {"stalled server", weightsPath, stalled, false, Http::timedOut},
        {"cancelled", weightsPath, slow, true, Http::cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh server, so scripted replies from earlier cases cannot be served.
        FakeApiServer one;
        settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), one.baseUrl());
        one.script("GET", c.path, c.reply);
        // The normal listing is scripted only when the case is not itself about the listing.
        if (c.path != listingPath)
            one.script("GET", listingPath, Reply::json(200, listing()));
        for (const auto& [name, content] : files) {
            // The path under test is skipped, so it keeps only the case's reply.
            if (c.path != "/openai/whisper-tiny/resolve/main/" + name)
                one.script("GET", "/openai/whisper-tiny/resolve/main/" + name, Reply::bytes(content));
        }

        ModelHubClient::Download download = request();
        std::stop_source stop;
        download.stop = stop.get_token();
        // The stop request comes after 150 ms, well inside the 5 s delay of the weights reply, so
        // only a cancel can end the wait early.
        std::thread canceller;
        if (c.cancel)
            canceller = std::thread([&stop] {
                std::this_thread::sleep_for(150ms);
                stop.request_stop();
            });
        // The local named download hides the fixture method, hence this->.
        const TaskOutcome<QString> outcome = this->download(download);
        // Joined within the iteration, because the thread refers to stop, which is destroyed at
        // the end of each pass.
        if (canceller.joinable())
            canceller.join();

        ASSERT_TRUE(outcome.error);
        if (const Http* kind = std::get_if<Http>(&c.expected)) {
            ASSERT_TRUE(outcome.errorAs<HttpError>());
            EXPECT_EQ(outcome.errorAs<HttpError>()->kind(), *kind);
            // A network failure says which server it was; a cancel is the user's own.
            const QString hubServer = QUrl(one.baseUrl()).authority();
            const QString message = outcome.errorAs<HttpError>()->message();
            // Network failures name the hub's host and port in the message; a cancel must not.
            EXPECT_EQ(message.contains(QStringLiteral("Model hub at ") + hubServer), *kind != Http::cancelled)
                << message.toStdString();
        } else {
            ASSERT_TRUE(outcome.errorAs<ModelHubError>());
            EXPECT_EQ(outcome.errorAs<ModelHubError>()->kind(), std::get<Hub>(c.expected));
        }
        // Whatever the failure, the target folder must not exist afterwards.
        EXPECT_FALSE(QDir(download.targetFolder).exists());
    }
}

TEST_F(ModelHubClientTest, OnlyDataFilesInsideTheFolderAreAccepted)
{
    const struct {
        const char* path;
        bool accepted;
    } cases[] = {
        {"model.safetensors", true}, {"config.json", true}, {"merges.txt", true}, {"sub/tokenizer.JSON", true},
        {"pytorch_model.bin", false}, {"model.pt", false}, {"modeling_whisper.py", false}, {"weights.pkl", false},
        {"../outside.json", false}, {"/etc/passwd.txt", false}, {"a/../../b.json", false}, {"a\\b.json", false},
        {".hidden.json", false}, {"", false}, {"a//b.json", false},
    };
    // Data extensions are accepted in any letter case and in subfolders. Pickle, code and unknown
    // extensions are refused, as are traversal, absolute paths, backslashes, hidden names, empty
    // names and empty path segments.
    for (const auto& c : cases)
        EXPECT_EQ(ModelHubClient::isAcceptableFile(QString::fromUtf8(c.path)), c.accepted) << c.path;

    // A listing that names a refused file as required stops before fetching anything.
    ModelHubClient::Download pickled = request();
    // pytorch_model.bin is listed but refused by its extension.
    pickled.requiredFiles = {"config.json", "pytorch_model.bin"};
    const TaskOutcome<QString> outcome = download(pickled);
    ASSERT_TRUE(outcome.errorAs<ModelHubError>());
    EXPECT_EQ(outcome.errorAs<ModelHubError>()->kind(), ModelHubError::Kind::refusedFile);
    // Only the listing request reached the server; no file was fetched.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_FALSE(QDir(pickled.targetFolder).exists());
}

// A pattern adds the files whose names follow it, such as a model's weight
// shards; everything else a listing names stays on the hub.
TEST_F(ModelHubClientTest, APatternPicksTheFilesWhoseWholeNameMatches)
{
    // The listing mixes real shards with near misses: one inside a subfolder, and one whose name
    // only begins like a shard.
    const QList<ModelHubFile> listed = ModelHubClient::parseListing(listingOf({
        {"config.json", "{}"}, {"model-00001-of-00002.safetensors", "a"}, {"model-00002-of-00002.safetensors", "b"},
        {"old/model-00001-of-00002.safetensors", "c"}, {"model-00001-of-00002.safetensors.bak.json", "d"},
        {"merges.txt", "e"},
    }));
    const QRegularExpression shards(QStringLiteral("model-\\d{5}-of-\\d{5}\\.safetensors"));
    QStringList picked;
    // Picked files come in order: required, then optional, then pattern matches in listing order.
    // The near misses show that the pattern must match the whole path.
    for (const ModelHubFile& file : ModelHubClient::pickFiles(listed, {"config.json"}, {"merges.txt"}, shards))
        picked.append(file.path);
    EXPECT_EQ(picked, (QStringList{"config.json", "merges.txt", "model-00001-of-00002.safetensors",
                                   "model-00002-of-00002.safetensors"}));
    // No pattern picks nothing more, and a file it picks must be one that is accepted.
    EXPECT_EQ(ModelHubClient::pickFiles(listed, {"config.json"}, {}).size(), 1);
    // ".*" also matches pytorch_model.bin, which every listingOf output carries. A refused file
    // picked by the pattern throws ModelHubError instead of being dropped.
    EXPECT_THROW(ModelHubClient::pickFiles(listed, {}, {}, QRegularExpression(QStringLiteral(".*"))), ModelHubError);
}

TEST_F(ModelHubClientTest, TemporaryNamesNeitherCollideNorOutgrowTheFileSystem)
{
    // "a/b.json" and "a_b.json" once shared a temporary name, and a long name's
    // temporary form passed the 255-byte limit.
    const QByteArray longName = QByteArray(250, 'n') + ".json";
    const std::vector<std::pair<QByteArray, QByteArray>> served = {
        {"a/b.json", R"({"nested":true})"}, {"a_b.json", R"({"flat":true})"}, {longName, "{}"}};
    FakeApiServer hub;
    serve(hub, served);
    ModelHubClient::Download download = request();
    // Nested and flat names that differ only by a slash must both land with their own content.
    download.requiredFiles = {"a/b.json", "a_b.json", QString::fromLatin1(longName)};
    download.optionalFiles = {};

    const TaskOutcome<QString> outcome = this->download(download);

    ASSERT_TRUE(outcome.value) << failureText(outcome.error).toStdString();
    for (const auto& [name, content] : served)
        EXPECT_EQ(TestSupport::readFile(download.targetFolder + u'/' + QString::fromLatin1(name)), content)
            << name.left(20).toStdString();

    // A name the file system cannot hold is refused before anything is fetched.
    FakeApiServer tooLong;
    // 300 + 5 = 305 bytes, over the 255-byte limit even before any temporary suffix.
    const QByteArray overlong = QByteArray(300, 'n') + ".json";
    serve(tooLong, {{"config.json", "{}"}, {overlong, "{}"}});
    ModelHubClient::Download refused = request();
    // A separate folder, so the check below is not confused by the successful download above.
    refused.targetFolder = target.filePath(QStringLiteral("refused"));
    refused.requiredFiles = {"config.json", QString::fromLatin1(overlong)};
    const TaskOutcome<QString> refusal = this->download(refused);
    ASSERT_TRUE(refusal.errorAs<ModelHubError>());
    EXPECT_EQ(refusal.errorAs<ModelHubError>()->kind(), ModelHubError::Kind::refusedFile);
    // Refusal happens after the listing and before any file request.
    EXPECT_EQ(tooLong.requestCount(), 1u);
    EXPECT_FALSE(QDir(refused.targetFolder).exists());
}

TEST_F(ModelHubClientTest, AFailedDownloadMovesNothingIntoPlaceAndClearsLeftovers)
{
    // An earlier, killed download left its temporary files; a folder stands where the weights go.
    const QString folder = request().targetFolder;
    // A non-empty directory occupies the weights' final name, so moving the finished weights into
    // place must fail.
    QDir().mkpath(folder + QStringLiteral("/model.safetensors"));
    TestSupport::writeFile(folder + QStringLiteral("/model.safetensors/keep.txt"), "x");
    // Leftover partial files of the kind the client itself names with a leading dot and a
    // ".partial" suffix.
    TestSupport::writeFile(folder + QStringLiteral("/.model.safetensors.partial"), QByteArray(4096, 'p'));
    TestSupport::writeFile(folder + QStringLiteral("/.config.json.partial"), "p");

    const TaskOutcome<QString> outcome = download(request());

    ASSERT_TRUE(outcome.errorAs<ModelHubError>());
    // A blocked move surfaces as a fileSystem error.
    EXPECT_EQ(outcome.errorAs<ModelHubError>()->kind(), ModelHubError::Kind::fileSystem);
    // Only the blocking directory remains: the leftovers are removed and no downloaded file was
    // moved in.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"model.safetensors"});

    // With the blocker gone and a fresh leftover planted, a retry must succeed and clear every
    // .partial file.
    QDir(folder + QStringLiteral("/model.safetensors")).removeRecursively();
    TestSupport::writeFile(folder + QStringLiteral("/.config.json.partial"), "p");
    ASSERT_TRUE(download(request()).value);
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.partial")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ModelHubClientTest, AFileStopsAtItsListedSizeAndTheDiskIsCheckedFirst)
{
    // A body that never ends is cut off once it passes the listed size.
    FakeApiServer endless;
    // The config is listed at its real, short size, so any body beyond that is too much.
    Reply endlessBody = Reply::bytes(QByteArray(64 * 1024, 'e'));
    endlessBody.delivery = FakeApiServer::Delivery::endless;
    endlessBody.cutAfter = 64u << 20;  // a client that never stops reading fails here instead of hanging
    // The first scripted reply is the one served.
    endless.script("GET", "/openai/whisper-tiny/resolve/main/config.json", endlessBody);
    // The endless reply was scripted first, so it wins over the config reply that serve adds.
    serve(endless, files);
    const TaskOutcome<QString> cut = download(request());
    ASSERT_TRUE(cut.errorAs<ModelHubError>()) << failureText(cut.error).toStdString();
    // Going past the listed size is reported as oversizedFile rather than as a transport or
    // size-cap error.
    EXPECT_EQ(cut.errorAs<ModelHubError>()->kind(), ModelHubError::Kind::oversizedFile);
    // The server sent less than its own cap, so it was the client that stopped reading.
    EXPECT_LT(endless.endlessBytesSent(), 64u << 20);
    EXPECT_FALSE(QDir(request().targetFolder).exists());

    // A listing larger than the free space fetches nothing.
    QJsonArray entries = QJsonDocument::fromJson(listing()).array();
    // The LFS size, half of largestModel, stays under the implausible-size limit but is expected
    // to exceed the free space where tests run. The top-level size of 1 is only the pointer.
    entries.append(QJsonObject{{"type", "file"}, {"path", "huge.safetensors"}, {"oid", "1"},
                               {"size", 1}, {"lfs", QJsonObject{{"oid", "ab"}, {"size", ModelHubClient::largestModel / 2}}}});
    FakeApiServer large;
    settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), large.baseUrl());
    large.script("GET", listingPath, Reply::json(200, QJsonDocument(entries).toJson()));
    ModelHubClient::Download tooLarge = request();
    // Listed only as optional, yet it still counts towards the space check.
    tooLarge.optionalFiles.append("huge.safetensors");
    const TaskOutcome<QString> refused = download(tooLarge);
    ASSERT_TRUE(refused.errorAs<DiskFullError>()) << failureText(refused.error).toStdString();
    // The message also names the target folder, so the user knows which disk is short.
    EXPECT_TRUE(refused.errorAs<DiskFullError>()->message().startsWith("There isn't enough free space"));
    EXPECT_TRUE(refused.errorAs<DiskFullError>()->message().contains(tooLarge.targetFolder));
    // Only the listing was fetched before the space check refused the download.
    EXPECT_EQ(large.requestCount(), 1u);
    EXPECT_FALSE(QDir(tooLarge.targetFolder).exists());
}

TEST_F(ModelHubClientTest, ImpossibleListedSizesAreRefusedBeforeAnyFileIsFetched)
{
    struct Case {
        const char* name;
        qint64 firstSize;
        qint64 secondSize;
        ModelHubError::Kind kind;
    };
    const qint64 terabyte = ModelHubClient::largestModel;
    // 2^62 + 2^62 = 2^63 overflows qint64, so the sum must be caught before it wraps negative. The
    // other cases check a single file of twice largestModel, two halves plus one summing to
    // largestModel + 2, and a negative size, which is an invalid listing rather than an
    // implausible one.
    for (const Case& test : {Case{"sum overflows", qint64(1) << 62, qint64(1) << 62, ModelHubError::Kind::implausibleSize},
                             Case{"one file too large", 1, 2 * terabyte, ModelHubError::Kind::implausibleSize},
                             Case{"sum too large", terabyte / 2 + 1, terabyte / 2 + 1, ModelHubError::Kind::implausibleSize},
                             Case{"negative", 1, -5, ModelHubError::Kind::invalidListing}}) {
        QJsonArray entries = QJsonDocument::fromJson(listingOf(files)).array();
        // Two extra LFS entries whose sizes come from the case.
        for (const char* name : {"a.safetensors", "b.safetensors"})
            entries.append(QJsonObject{{"type", "file"}, {"path", name}, {"oid", "1"}, {"size", 1},
                                       {"lfs", QJsonObject{{"oid", "ab"}, {"size", name[0] == 'a' ? test.firstSize
                                                                                                 : test.secondSize}}}});
        FakeApiServer hub;
        // The first scripted listing is the one served; the listed files never end.
        hub.script("GET", listingPath, Reply::json(200, QJsonDocument(entries).toJson()));
        // The listing scripted above wins over the one serve adds.
        serve(hub, files);
        // Endless bodies for the extra files, so a client that fetched them would show up in the
        // request count instead of passing quietly.
        Reply endlessBody = Reply::bytes(QByteArray(64 * 1024, 'e'));
        endlessBody.delivery = FakeApiServer::Delivery::endless;
        endlessBody.cutAfter = 64u << 20;  // a client that never stops reading fails here instead of hanging
        for (const QByteArray name : {"a.safetensors", "b.safetensors"})
            hub.script("GET", "/openai/whisper-tiny/resolve/main/" + name, endlessBody);
        ModelHubClient::Download wanting = request();
        wanting.requiredFiles += {"a.safetensors", "b.safetensors"};

        const TaskOutcome<QString> outcome = download(wanting);

        ASSERT_TRUE(outcome.errorAs<ModelHubError>()) << test.name << ": " << failureText(outcome.error).toStdString();
        EXPECT_EQ(outcome.errorAs<ModelHubError>()->kind(), test.kind) << test.name;
        // Every case is decided on the listing alone.
        EXPECT_EQ(hub.requestCount(), 1u) << test.name;
        EXPECT_FALSE(QDir(wanting.targetFolder).exists()) << test.name;
        if (test.kind == ModelHubError::Kind::implausibleSize) {
            // The message states the limit and that nothing was downloaded.
            EXPECT_EQ(outcome.errorAs<ModelHubError>()->message().toStdString(),
                      "The model hub lists the files of openai/whisper-tiny as larger than 1.1 TB, more than any "
                      "model can be. Nothing was downloaded.");
        }
    }
}

TEST_F(ModelHubClientTest, AListingThatNeverEndsFailsAtItsCap)
{
    FakeApiServer hub;
    // Not JSON by its type: the fake server would gzip it, slower than it sends.
    Reply endlessListing = Reply::bytes(QByteArray(256 * 1024, ' '));
    endlessListing.delivery = FakeApiServer::Delivery::endless;
    endlessListing.cutAfter = 512u << 20;  // a client that never stops reading fails here instead of hanging
    // The listing body has no end; the client's own cap on listing size must stop it.
    hub.script("GET", listingPath, endlessListing);
    serve(hub, files);
    std::vector<double> fractions;
    // A 10 s stall time, so no timeout fires before the size cap and the error comes from the cap.
    ModelHubClient patient(http, settings, 10s);

    const TaskOutcome<QString> outcome = outcomeOf(patient.download(request(&fractions)));

    ASSERT_TRUE(outcome.errorAs<HttpError>()) << failureText(outcome.error).toStdString();
    // An oversized listing is an HTTP replyTooLarge error, not a hub error.
    EXPECT_EQ(outcome.errorAs<HttpError>()->kind(), HttpError::Kind::replyTooLarge) << failureText(outcome.error).toStdString();
    // Stopped long before the server would have given up (what arrives while
    // the client closes the connection varies with the machine's load).
    EXPECT_LT(hub.endlessBytesSent(), 256u << 20);
    // No file started, so no progress was reported, not even 0.
    EXPECT_TRUE(fractions.empty());
    EXPECT_FALSE(QDir(request().targetFolder).exists());
}

// A listing is a few hundred kilobytes: one that trickles in a byte at a time
// fails at its deadline, naming the server. A model file downloads for as long
// as its bytes keep moving, however long that takes.
TEST_F(ModelHubClientTest, AListingMustBeWholeWithinItsDeadlineAFileOnlyKeepMoving)
{
    FakeApiServer trickling;
    Reply listingByteByByte = Reply::json(200, listing());
    listingByteByByte.delivery = FakeApiServer::Delivery::trickle;
    trickling.script("GET", listingPath, listingByteByByte);
    settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), trickling.baseUrl());
    // Stall time 400 ms, the default free-space margin, and a 1 s deadline for the whole listing.
    ModelHubClient hub(http, settings, 400ms, ModelHubClient::freeSpaceMargin, 1s);

    const TaskOutcome<QString> listingFailed = outcomeOf(hub.download(request()));
    ASSERT_TRUE(listingFailed.errorAs<HttpError>()) << failureText(listingFailed.error).toStdString();
    // Bytes keep arriving within the stall time, but the listing as a whole misses its 1 s
    // deadline, which is reported as tooSlow.
    EXPECT_EQ(listingFailed.errorAs<HttpError>()->kind(), HttpError::Kind::tooSlow);
    // The message names the server and the deadline in whole seconds.
    EXPECT_EQ(failureText(listingFailed.error),
              QStringLiteral("The Model hub at %1 was too slow: its answer was not complete after 1 second, so Mirvel "
                             "stopped waiting. Try again later.")
                  .arg(QUrl(trickling.baseUrl()).authority()));

    FakeApiServer slowFile;
    // serve re-points the setting, so the same hub client now talks to slowFile.
    serve(slowFile, files);
    Reply configByteByByte = Reply::bytes(files[0].second);
    configByteByByte.delivery = FakeApiServer::Delivery::trickle;
    configByteByByte.trickleEvery = 100ms;  // 1.6 s for the whole file, each byte well within the stall time
    slowFile.script("GET", "/openai/whisper-tiny/resolve/main/config.json", configByteByByte);
    // The file takes longer than the 1 s listing deadline, yet it succeeds because no gap between
    // bytes reaches the stall time.
    const TaskOutcome<QString> downloaded = outcomeOf(hub.download(request()));
    ASSERT_TRUE(downloaded.value) << failureText(downloaded.error).toStdString();
    EXPECT_EQ(TestSupport::readFile(*downloaded.value + QStringLiteral("/config.json")), files[0].second);
}

TEST_F(ModelHubClientTest, AFullDiskStopsTheDownloadAndSaysSo)
{
    ScratchMount disk(target.filePath(QStringLiteral("disk")), 2048);
    if (!disk.isMounted())
        GTEST_SKIP() << "cannot mount a small disk here: " << disk.error().toStdString();
    FakeApiServer hub;
    // Room at the check; the disk fills up before the weights arrive, and their body never ends.
    Reply endlessBody = Reply::bytes(QByteArray(64 * 1024, 'e'));
    endlessBody.delivery = FakeApiServer::Delivery::endless;
    endlessBody.cutAfter = 64u << 20;  // a client that never stops reading fails here instead of hanging
    // The disk is filled only when the weights are requested, after the up-front space check has
    // passed.
    endlessBody.onRequest = [&disk] { disk.fill(); };
    hub.script("GET", "/openai/whisper-tiny/resolve/main/model.safetensors", endlessBody);
    serve(hub, files);
    // A free-space margin of 0 lets the check pass on the small disk, and a 2 s stall time keeps a
    // stuck write from hanging the test.
    ModelHubClient tightClient(http, settings, 2s, 0);
    ModelHubClient::Download download = request();
    download.targetFolder = target.filePath(QStringLiteral("disk/openai_whisper-tiny"));

    const TaskOutcome<QString> outcome = outcomeOf(tightClient.download(download));

    // A write that hits a full disk must surface as DiskFullError, not a generic fileSystem error.
    ASSERT_TRUE(outcome.errorAs<DiskFullError>()) << failureText(outcome.error).toStdString();
    EXPECT_TRUE(outcome.errorAs<DiskFullError>()->message().startsWith("There isn't enough free space"));
    // The client stopped on the write failure long before the server's cap.
    EXPECT_LT(hub.endlessBytesSent(), 64u << 20);
    EXPECT_FALSE(QDir(download.targetFolder).exists());
}

TEST_F(ModelHubClientTest, TwoDownloadsIntoOneFolderAtOnceBothEndWithTheWholeModel)
{
    // Settings and a transcription may fetch the same model at the same time.
    Reply slow = Reply::bytes(files[1].second);
    slow.delay = 300ms;
    server.script("GET", "/openai/whisper-tiny/resolve/main/model.safetensors", slow);

    // Both tasks exist before either is awaited, and they are awaited in reverse order, so the two
    // downloads into one folder overlap.
    QCoro::Task<QString> first = client.download(request());
    QCoro::Task<QString> second = client.download(request());
    const TaskOutcome<QString> secondOutcome = outcomeOf(std::move(second));
    const TaskOutcome<QString> firstOutcome = outcomeOf(std::move(first));

    for (const TaskOutcome<QString>* outcome : {&firstOutcome, &secondOutcome})
        ASSERT_TRUE(outcome->value) << failureText(outcome->error).toStdString();
    // Both downloads reported success, and the folder holds every file whole, with no partial
    // files left over.
    for (const auto& [name, content] : files)
        EXPECT_EQ(TestSupport::readFile(request().targetFolder + u'/' + QString(name)), content) << name.toStdString();
    EXPECT_TRUE(QDir(request().targetFolder).entryList({QStringLiteral("*.partial")}, QDir::Files | QDir::Hidden).isEmpty());
}
