#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "platform/ServiceHosts.h"
#include "platform/SettingsStore.h"

#include "support/FakeApiServer.h"
#include "support/TaskOutcome.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <variant>

using namespace std::chrono_literals;
using Reply = FakeApiServer::Reply;

namespace {
const QByteArray listingPath = "/api/models/openai/whisper-tiny/tree/main";

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

QByteArray gitBlobSha1(const QByteArray& content)
{
    return QCryptographicHash::hash("blob " + QByteArray::number(content.size()) + '\0' + content,
                                    QCryptographicHash::Sha1)
        .toHex();
}

class ModelHubClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsStore::standard().setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server.baseUrl());
        files = {{"config.json", R"({"d_model":384})"}, {"model.safetensors", randomBytes(400000)}, {"merges.txt", "a b\n"}};
        server.script("GET", listingPath, Reply::json(200, listing()));
        for (const auto& [name, content] : files)
            server.script("GET", "/openai/whisper-tiny/resolve/main/" + name, Reply::bytes(content));
    }

    // The tree listing of the files, the weights as a large (LFS) file.
    QByteArray listing(const QByteArray& weightsHash = {}) const
    {
        QJsonArray entries{QJsonObject{{"type", "directory"}, {"path", "onnx"}, {"oid", "0"}, {"size", 0}}};
        for (const auto& [name, content] : files) {
            QJsonObject entry{{"type", "file"}, {"path", QString(name)}, {"size", content.size()}};
            if (name.endsWith(".safetensors")) {
                const QByteArray sha = weightsHash.isEmpty()
                    ? QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() : weightsHash;
                entry.insert("oid", "1234");
                entry.insert("lfs", QJsonObject{{"oid", QString(sha)}, {"size", content.size()}, {"pointerSize", 134}});
            } else {
                entry.insert("oid", QString(gitBlobSha1(content)));
            }
            entries.append(entry);
        }
        entries.append(QJsonObject{{"type", "file"}, {"path", "pytorch_model.bin"}, {"oid", "ab"}, {"size", 5},
                                   {"lfs", QJsonObject{{"oid", "cd"}, {"size", 5}}}});
        return QJsonDocument(entries).toJson(QJsonDocument::Compact);
    }

    ModelHubClient::Download request(std::vector<double>* fractions = nullptr) const
    {
        ModelHubClient::Download download;
        download.repository = QStringLiteral("openai/whisper-tiny");
        download.requiredFiles = {"config.json", "model.safetensors"};
        download.optionalFiles = {"merges.txt", "tokenizer.json"};
        download.targetFolder = target.filePath(QStringLiteral("openai_whisper-tiny"));
        if (fractions)
            download.progress = [fractions](double f) { fractions->push_back(f); };
        return download;
    }

    TaskOutcome<QString> download(ModelHubClient::Download download)
    {
        return outcomeOf(client.download(std::move(download)));
    }

    std::vector<std::pair<QByteArray, QByteArray>> files;
    QTemporaryDir target{TestSupport::temporaryRoot() + QStringLiteral("/hub-XXXXXX")};
    FakeApiServer server;
    HttpClient http;
    ModelHubClient client{http, 400ms};
};
}

TEST_F(ModelHubClientTest, DownloadsTheListedDataFilesCheckedIntoTheTargetFolder)
{
    std::vector<double> fractions;
    const TaskOutcome<QString> outcome = download(request(&fractions));

    ASSERT_TRUE(outcome.value) << outcome.errorAs<std::exception>()->what();
    const QString folder = *outcome.value;
    EXPECT_EQ(folder, request().targetFolder);
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    EXPECT_EQ(names, (QStringList{"config.json", "merges.txt", "model.safetensors"}));
    for (const auto& [name, content] : files)
        EXPECT_EQ(TestSupport::readFile(folder + u'/' + QString(name)), content) << name.toStdString();

    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(fractions.size(), 4u);
    EXPECT_EQ(server.requests().front().query, "recursive=true");
}

TEST_F(ModelHubClientTest, AFailedOrCancelledDownloadLeavesNothingThatLooksInstalled)
{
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
        FakeApiServer one;
        SettingsStore::standard().setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), one.baseUrl());
        one.script("GET", c.path, c.reply);
        if (c.path != listingPath)
            one.script("GET", listingPath, Reply::json(200, listing()));
        for (const auto& [name, content] : files) {
            if (c.path != "/openai/whisper-tiny/resolve/main/" + name)
                one.script("GET", "/openai/whisper-tiny/resolve/main/" + name, Reply::bytes(content));
        }

        ModelHubClient::Download download = request();
        std::stop_source stop;
        download.stop = stop.get_token();
        std::thread canceller;
        if (c.cancel)
            canceller = std::thread([&stop] {
                std::this_thread::sleep_for(150ms);
                stop.request_stop();
            });
        const TaskOutcome<QString> outcome = this->download(download);
        if (canceller.joinable())
            canceller.join();

        ASSERT_TRUE(outcome.error);
        if (const Http* kind = std::get_if<Http>(&c.expected)) {
            ASSERT_TRUE(outcome.errorAs<HttpError>());
            EXPECT_EQ(outcome.errorAs<HttpError>()->kind(), *kind);
        } else {
            ASSERT_TRUE(outcome.errorAs<ModelHubError>());
            EXPECT_EQ(outcome.errorAs<ModelHubError>()->kind(), std::get<Hub>(c.expected));
        }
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
    for (const auto& c : cases)
        EXPECT_EQ(ModelHubClient::isAcceptableFile(QString::fromUtf8(c.path)), c.accepted) << c.path;

    // A listing that names a refused file as required stops before fetching anything.
    ModelHubClient::Download pickled = request();
    pickled.requiredFiles = {"config.json", "pytorch_model.bin"};
    const TaskOutcome<QString> outcome = download(pickled);
    ASSERT_TRUE(outcome.errorAs<ModelHubError>());
    EXPECT_EQ(outcome.errorAs<ModelHubError>()->kind(), ModelHubError::Kind::refusedFile);
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_FALSE(QDir(pickled.targetFolder).exists());
}
