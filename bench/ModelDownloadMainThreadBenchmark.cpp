// How the window feels while a model downloads from the tests' local fake hub:
// a 151 MB model, then a repository listing 100,000 files of which a handful
// are wanted. A timer posts a ping to a shown window every 5 ms, as input
// would arrive; the longest wait between two pings the window handled is the
// longest the user would have seen it frozen. Also prints the resident memory
// the download added at its peak (the hub makes the file as it sends it, so
// it adds none). Times are wall-clock on a shared machine.

#include "BenchSupport.h"

#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "platform/ServiceHosts.h"
#include "support/FakeApiServer.h"
#include "support/FakeModelHub.h"
#include "support/PrivateSettingsStore.h"
#include "support/TaskOutcome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {
const QEvent::Type pingType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Counts the longest wait between two pings it handled, and the most memory seen meanwhile.
class PingedWindow : public QWidget {
public:
    void reset()
    {
        m_clock.start();
        m_lastPing = 0;
        longestGap = 0;
        peakMegabytes = bench::residentMegabytes();
    }
    qint64 longestGap = 0;
    double peakMegabytes = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != pingType)
            return QWidget::event(event);
        const qint64 now = m_clock.elapsed();
        longestGap = std::max(longestGap, now - m_lastPing);
        m_lastPing = now;
        peakMegabytes = std::max(peakMegabytes, bench::residentMegabytes());
        return true;
    }

private:
    QElapsedTimer m_clock;
    qint64 m_lastPing = 0;
};

QByteArray randomBlock(qsizetype size)
{
    QByteArray block(size, Qt::Uninitialized);
    QRandomGenerator generator(11);
    generator.fillRange(reinterpret_cast<quint32*>(block.data()), size / 4);
    return block;
}

void measure(const char* name, PingedWindow& window, ModelHubClient& hub, const ModelHubClient::Download& request)
{
    const double before = bench::residentMegabytes();
    window.reset();
    QElapsedTimer clock;
    clock.start();
    const TaskOutcome<QString> outcome = outcomeOf(hub.download(request));
    const qint64 total = clock.elapsed();
    if (!outcome.value) {
        std::printf("%s: download failed: %s\n", name, qPrintable(failureText(outcome.error)));
        return;
    }
    std::printf("%s: %lld ms; window frozen at most %lld ms; resident memory %.0f MB before, %.0f MB at the peak\n",
                name, static_cast<long long>(total), static_cast<long long>(window.longestGap), before,
                window.peakMegabytes);
}
}

int main(int argc, char** argv)
{
    bench::PrivateHome home;
    qputenv("MIRVEL_ALLOW_LOOPBACK_HTTP", "1");
    QApplication app(argc, argv);
    QTemporaryDir target;
    FakeApiServer server;
    PrivateSettingsStore settings;
    settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server.baseUrl());

    PingedWindow window;
    window.resize(400, 300);
    window.show();
    QTimer pinger;
    pinger.setInterval(5);
    QObject::connect(&pinger, &QTimer::timeout, &window, [&window] { QCoreApplication::postEvent(&window, new QEvent(pingType)); });
    pinger.start();

    HttpClient http;
    ModelHubClient hub(http, settings);
    const FakeModelHub::Files small = {{"config.json", "{}"}, {"tokenizer.json", "{}"}};

    // A 151 MB model: its weights are one random megabyte over and over.
    constexpr std::size_t weightsSize = 151u << 20;
    const QByteArray block = randomBlock(1 << 20);
    QJsonArray modelEntries = QJsonDocument::fromJson(FakeModelHub::listing(small)).array();
    modelEntries.append(FakeModelHub::repeatedFileEntry("model.safetensors", block, weightsSize));
    // The first scripted reply of a path is the one served.
    server.script("GET", "/api/models/owner/model/tree/main",
                  FakeApiServer::Reply::json(200, QJsonDocument(modelEntries).toJson(QJsonDocument::Compact)));
    FakeModelHub::serve(server, "owner/model", small);
    server.script("GET", "/owner/model/resolve/main/model.safetensors", FakeModelHub::repeatedFile(block, weightsSize));

    // 100,000 listed files, sent as they are: the fake server's own gzip would
    // measure the test server instead of the client.
    const FakeModelHub::Files wanted = {
        {"config.json", "{}"}, {"tokenizer.json", "{}"}, {"model.safetensors", QByteArray(1 << 20, 'w')}};
    const QByteArray crowded = FakeModelHub::crowdedListing(wanted, 100000);
    server.script("GET", "/api/models/owner/crowded/tree/main", FakeApiServer::Reply::bytes(crowded));
    FakeModelHub::serve(server, "owner/crowded", wanted);

    std::printf("%d cores, load %s\n", QThread::idealThreadCount(), qPrintable(QString::fromLatin1([] {
                    QFile load(QStringLiteral("/proc/loadavg"));
                    return load.open(QIODevice::ReadOnly) ? load.readAll().split(' ').value(0) : QByteArray("?");
                }())));
    ModelHubClient::Download request;
    request.requiredFiles = {"config.json", "model.safetensors", "tokenizer.json"};
    request.repository = QStringLiteral("owner/model");
    request.targetFolder = target.filePath(QStringLiteral("model"));
    measure("151 MB model", window, hub, request);
    request.repository = QStringLiteral("owner/crowded");
    request.targetFolder = target.filePath(QStringLiteral("crowded"));
    measure(qPrintable(QStringLiteral("listing of 100,000 files (%1 MB)").arg(crowded.size() / 1e6, 0, 'f', 1)),
            window, hub, request);
    return 0;
}
