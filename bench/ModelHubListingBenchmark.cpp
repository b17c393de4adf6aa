// A model hub repository listing 100,000 files, of which a download wants a
// handful. Prints how long the download takes from its start until the first
// wanted file is asked for (fetching the listing, reading it and picking the
// wanted files), the whole download, and the longest stretch the main thread
// was blocked meanwhile, measured by a 1 ms timer. The hub is the tests' local
// fake server; times are wall-clock on a shared machine.

#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "platform/ServiceHosts.h"
#include "support/FakeApiServer.h"
#include "support/FakeModelHub.h"
#include "support/PrivateSettingsStore.h"
#include "support/TaskOutcome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>

namespace {
constexpr int listedFiles = 100000;
const QByteArray repository = "owner/big-model";
}

int main(int argc, char** argv)
{
    QTemporaryDir home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8());
    qputenv("MIRVEL_ALLOW_LOOPBACK_HTTP", "1");
    QCoreApplication app(argc, argv);

    const FakeModelHub::Files wanted = {
        {"config.json", "{}"}, {"tokenizer.json", "{}"}, {"model.safetensors", QByteArray(1 << 20, 'w')}};
    FakeApiServer server;
    PrivateSettingsStore settings;
    settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server.baseUrl());
    const QByteArray listing = FakeModelHub::crowdedListing(wanted, listedFiles);
    QElapsedTimer clock;
    std::atomic<qint64> firstFileAsked = -1;
    FakeApiServer::Reply first = FakeApiServer::Reply::bytes(wanted[0].second);
    first.onRequest = [&clock, &firstFileAsked] { firstFileAsked = clock.elapsed(); };
    server.script("GET", "/" + repository + "/resolve/main/config.json", first);
    // Sent as it is: the fake server's own gzip takes half a minute for these
    // 12 MB, which would measure the test server instead of the client.
    server.script("GET", "/api/models/" + repository + "/tree/main", FakeApiServer::Reply::bytes(listing));
    FakeModelHub::serve(server, repository, wanted);

    HttpClient http;
    ModelHubClient hub(http, settings);
    ModelHubClient::Download request;
    request.repository = QString::fromUtf8(repository);
    request.requiredFiles = {"config.json", "model.safetensors", "tokenizer.json"};
    request.optionalFiles = {"generation_config.json", "tokenizer_config.json"};
    request.targetFolder = home.filePath(QStringLiteral("model"));

    qint64 lastTick = 0;
    qint64 longestBlock = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestBlock = std::max(longestBlock, now - lastTick);
        lastTick = now;
    });
    clock.start();
    ticker.start();
    const TaskOutcome<QString> outcome = outcomeOf(hub.download(request));
    const qint64 total = clock.elapsed();
    ticker.stop();

    if (!outcome.value) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(failureText(outcome.error)));
        return 1;
    }
    std::printf("listing of %d files (%.1f MB), %d wanted; %d cores, load %s\n", listedFiles,
                listing.size() / 1e6, int(request.requiredFiles.size()), QThread::idealThreadCount(),
                qPrintable(QString::fromLatin1([] {
                    QFile load(QStringLiteral("/proc/loadavg"));
                    return load.open(QIODevice::ReadOnly) ? load.readAll().split(' ').value(0) : QByteArray("?");
                }())));
    std::printf("listing + picking the wanted files: %lld ms\n", static_cast<long long>(firstFileAsked.load()));
    std::printf("whole download: %lld ms\n", static_cast<long long>(total));
    std::printf("main thread blocked at most: %lld ms\n", static_cast<long long>(longestBlock));
    return 0;
}
