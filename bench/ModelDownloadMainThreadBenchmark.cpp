// How the window feels while a model downloads from the tests' local fake hub.
// A timer posts a ping to a shown window every 5 ms, as input would arrive; the
// longest wait between two pings the window handled is the longest the user
// would have seen it frozen. Also prints the resident memory the download added
// at its peak (the hub makes the file as it sends it, so it adds none).
//
// 1. The hub client alone: a 151 MB model, then a repository listing 100,000
//    files of which a handful are wanted.
// 2. With Settings open (two real settings windows, one on its Transcription
//    tab, one on its Storage tab): a ~300 MB Whisper model fetched by the model
//    manager, once paced at 75 MB/s in 64 KB pieces as a fast line delivers
//    it, once at full loopback speed.
// 3. A Qwen3 download started with the Engines & Keys tab's Download button
//    from a hub listing 100,000 small files besides the model: the listing
//    requests, the requests and main-thread CPU over its first seconds, and
//    what Cancel stops.
// 4. Download + Cancel of a Qwen3 model, ten times over, from a hub listing
//    99,999 weight shards by the names the download fetches: the longest
//    freeze a Cancel causes, and the resident memory through the rounds.
//
// Times are wall-clock on a shared machine. Run it under
// scripts/test-services.sh (the settings read the keyring).

#include "BenchSupport.h"

#include "detection/MeetingDetector.h"
#include "languagemodels/MLXModelManager.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "platform/ServiceHosts.h"
#include "platform/SystemLanguageModel.h"
#include "support/FakeApiServer.h"
#include "support/FakeModelHub.h"
#include "support/MemoryKeyring.h"
#include "support/PrivateSettingsStore.h"
#include "support/TaskOutcome.h"
#include "support/TestFolders.h"
#include "transcription/WhisperModelManager.h"
#include "views/settings/SettingsView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <malloc.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {
const QEvent::Type pingType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Counts the longest wait between two pings it handled, the most CPU time the
// main thread spent between two pings (on a loaded machine a wait may be the
// scheduler's, the CPU time is the thread's own work), and the most memory seen.
class PingedWindow : public QWidget {
public:
    void reset()
    {
        m_clock.start();
        m_lastPing = 0;
        m_lastCpu = bench::threadCpuMilliseconds();
        longestGap = 0;
        longestWork = 0;
        peakMegabytes = bench::residentMegabytes();
    }
    qint64 longestGap = 0;
    double longestWork = 0;
    double peakMegabytes = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != pingType)
            return QWidget::event(event);
        const qint64 now = m_clock.elapsed();
        longestGap = std::max(longestGap, now - m_lastPing);
        m_lastPing = now;
        const double cpu = bench::threadCpuMilliseconds();
        longestWork = std::max(longestWork, cpu - m_lastCpu);
        m_lastCpu = cpu;
        peakMegabytes = std::max(peakMegabytes, bench::residentMegabytes());
        return true;
    }

private:
    QElapsedTimer m_clock;
    qint64 m_lastPing = 0;
    double m_lastCpu = 0;
};

QByteArray randomBlock(qsizetype size)
{
    QByteArray block(size, Qt::Uninitialized);
    QRandomGenerator generator(11);
    generator.fillRange(reinterpret_cast<quint32*>(block.data()), size / 4);
    return block;
}

void printLoad()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray average = load.open(QIODevice::ReadOnly) ? load.readAll().split(' ').value(0) : QByteArray("?");
    std::printf("%d cores, load %s\n", QThread::idealThreadCount(), average.constData());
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

// Runs the event loop until `done` holds or `limit` ms passed.
void runUntil(const std::function<bool()>& done, int limit)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

QAbstractButton* buttonStartingWith(const QWidget& root, const QString& text)
{
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->text().startsWith(text))
            return button;
    }
    return nullptr;
}

std::size_t requestsTo(const FakeApiServer& server, const QByteArray& path)
{
    const std::vector<FakeApiServer::Request> requests = server.requests();
    return std::size_t(std::count_if(requests.cbegin(), requests.cend(),
                                     [&path](const FakeApiServer::Request& request) { return request.path == path; }));
}

// The hub client on its own.
void downloadWithoutViews(FakeApiServer& server, ModelHubClient& hub, PingedWindow& window, const QString& target)
{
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

    ModelHubClient::Download request;
    request.requiredFiles = {"config.json", "model.safetensors", "tokenizer.json"};
    request.repository = QStringLiteral("owner/model");
    request.targetFolder = target + QStringLiteral("/model");
    measure("151 MB model", window, hub, request);
    request.repository = QStringLiteral("owner/crowded");
    request.targetFolder = target + QStringLiteral("/crowded");
    measure(qPrintable(QStringLiteral("listing of 100,000 files (%1 MB)").arg(crowded.size() / 1e6, 0, 'f', 1)),
            window, hub, request);
}

// The managers and settings windows as the program makes them, over the fake hub.
struct SettingsOpen {
    SettingsOpen(ModelHubClient& hub, PrivateSettingsStore& settings)
        : keys(keyring), prefs(settings), whisperModels(hub, settings, TestSupport::folders()),
          // Loading is not measured: a stand-in model is "loaded" at once.
          localModels(hub, TestSupport::folders(), [](const QString&, std::stop_token) { return MLXModelManager::Container(); }),
          detector(settings)
    {
        prefs.setTranscriptionSource(TranscriptionSource::localWhisper);
        prefs.setNotesEngine(NotesEngine::mlxQwen3_4B);
    }

    SettingsView& open(int tab)
    {
        auto& window = *windows.emplace_back(
            std::make_unique<SettingsView>(keys, whisperModels, localModels, detector, prefs, *systemModel));
        window.tabs()->setCurrentIndex(tab);
        window.resize(720, 900);
        window.show();
        return window;
    }

    MemoryKeyring keyring;
    KeyStore keys;
    ModelPreferences prefs;
    WhisperModelManager whisperModels;
    MLXModelManager localModels;
    MeetingDetector detector;
    const std::unique_ptr<SystemLanguageModel> systemModel = SystemLanguageModel::ofThisSystem();
    // Gone before the managers they show.
    std::vector<std::unique_ptr<SettingsView>> windows;
};

constexpr std::size_t whisperWeights = 300u << 20;
constexpr qsizetype piece = 64 << 10;

// Whisper Base from the hub, with both settings windows redrawing as it goes.
void downloadWithSettingsOpen(const char* name, SettingsOpen& open, PingedWindow& window)
{
    const double before = bench::residentMegabytes();
    window.reset();
    QElapsedTimer clock;
    clock.start();
    outcomeOf(open.whisperModels.download(LocalWhisperModel::base));
    const qint64 total = clock.elapsed();
    const bool installed = open.whisperModels.isInstalled(LocalWhisperModel::base);
    runUntil([] { return false; }, 300);  // whatever the end of the download queued
    std::printf("%s: %s after %lld ms; window frozen at most %lld ms (main thread busy at most %.0f ms of it); "
                "resident memory %.0f MB before, +%.0f MB at the peak\n",
                name, installed ? "in place" : "FAILED", static_cast<long long>(total),
                static_cast<long long>(window.longestGap), window.longestWork, before, window.peakMegabytes - before);
    open.whisperModels.deleteModel(LocalWhisperModel::base);
}

// A Qwen3 download from a listing of 100,000 small files, started and cancelled in the Engines & Keys tab.
void hostileListing(FakeApiServer& server, SettingsOpen& open, PingedWindow& window)
{
    const QByteArray repository = "mlx-community/Qwen3-4B-4bit";
    FakeModelHub::Files files;
    for (int i = 0; i < 100000; ++i)
        files.emplace_back(QStringLiteral("onnx/part-%1/weights-%2.json").arg(i % 100).arg(i).toUtf8(), "{}");
    files.emplace_back("config.json", "{}");
    files.emplace_back("tokenizer.json", "{}");
    const QByteArray block = randomBlock(piece);
    constexpr std::size_t weights = 80u << 20;
    QJsonArray entries = QJsonDocument::fromJson(FakeModelHub::listing(files)).array();
    entries.append(FakeModelHub::repeatedFileEntry("model.safetensors", block, weights));
    // Sent as it is, and only this once: the fake server's own gzip would measure the test server.
    const QByteArray listingPath = "/api/models/" + repository + "/tree/main";
    server.script("GET", listingPath, FakeApiServer::Reply::bytes(QJsonDocument(entries).toJson(QJsonDocument::Compact)));
    for (const auto& [path, content] : files)
        server.script("GET", "/" + repository + "/resolve/main/" + path, FakeApiServer::Reply::bytes(content));
    // Slow enough to be still running when Cancel is pressed.
    server.script("GET", "/" + repository + "/resolve/main/model.safetensors",
                  FakeModelHub::repeatedFile(block, weights, 5u << 20));

    SettingsView& engines = open.open(0);
    runUntil([] { return false; }, 300);
    QAbstractButton* download = buttonStartingWith(engines, QStringLiteral("Download ("));
    if (!download) {
        std::printf("hostile listing: no Download button\n");
        return;
    }
    const std::size_t requestsBefore = server.requestCount();
    const auto downloading = [&open] {
        return open.localModels.state(MLXQwenVariant::qwen3_4B).kind == MLXModelManager::DownloadState::Kind::downloading;
    };
    // What the main thread spends with nothing downloading: the pings, the memory readings, the windows.
    const double cpuIdle = bench::threadCpuMilliseconds();
    runUntil([] { return false; }, 1000);
    const double idlePerSecond = bench::threadCpuMilliseconds() - cpuIdle;
    window.reset();
    const double cpuBefore = bench::threadCpuMilliseconds();
    QElapsedTimer clock;
    clock.start();
    download->click();
    runUntil([] { return false; }, 8000);
    const double seconds = double(clock.elapsed()) / 1000;
    const double cpuPerSecond = (bench::threadCpuMilliseconds() - cpuBefore) / seconds;
    const std::size_t requestsRunning = server.requestCount() - requestsBefore;
    const bool stillRunning = downloading();
    std::printf("hostile listing of 100,000 files: %zu listing request(s), %zu requests in %.1f s, main thread busy "
                "%.0f ms per second (%.0f idle), window frozen at most %lld ms (busy at most %.0f ms of it), %s\n",
                requestsTo(server, listingPath), requestsRunning, seconds, cpuPerSecond, idlePerSecond,
                static_cast<long long>(window.longestGap), window.longestWork,
                stillRunning ? "still downloading" : "ended");
    if (!stillRunning)
        return;
    QAbstractButton* cancel = buttonStartingWith(engines, QStringLiteral("Cancel"));
    if (!cancel) {
        std::printf("hostile listing: no Cancel button\n");
        return;
    }
    cancel->click();
    clock.restart();
    runUntil([] { return false; }, 1000);
    const std::size_t afterOneSecond = server.requestCount();
    runUntil([&downloading] { return !downloading(); }, 60000);
    const qint64 ended = clock.elapsed();
    runUntil([] { return false; }, 2000);
    std::printf("  Cancel: %zu requests between 1 s and 3 s after it; download %s after %lld ms\n",
                server.requestCount() - afterOneSecond, downloading() ? "STILL RUNNING" : "stopped",
                static_cast<long long>(ended));
}

// A repository listing 99,999 weight shards by the names a Qwen3 download
// fetches, each a few kilobytes so the listed total fits on the disk; the first
// arrives a kilobyte a second, so Cancel finds the download at it. Returns its path.
QByteArray scriptManyShards(FakeApiServer& server, const QByteArray& repository, int shards)
{
    const QByteArray block = randomBlock(1024);
    constexpr std::size_t shardSize = 4096;
    QJsonArray entries = QJsonDocument::fromJson(FakeModelHub::listing({{"config.json", "{}"}, {"tokenizer.json", "{}"}})).array();
    const QJsonObject first = FakeModelHub::repeatedFileEntry("model-00001-of-99999.safetensors", block, shardSize);
    for (int i = 1; i <= shards; ++i) {
        entries.append(QJsonObject{{"type", "file"},
                                   {"path", QStringLiteral("model-%1-of-99999.safetensors").arg(i, 5, 10, QLatin1Char('0'))},
                                   {"size", first.value("size")},
                                   {"oid", first.value("oid")},
                                   {"lfs", first.value("lfs")}});
    }
    server.script("GET", "/api/models/" + repository + "/tree/main",
                  FakeApiServer::Reply::bytes(QJsonDocument(entries).toJson(QJsonDocument::Compact)));
    for (const char* file : {"config.json", "tokenizer.json"})
        server.script("GET", "/" + repository + "/resolve/main/" + file, FakeApiServer::Reply::bytes("{}"));
    const QByteArray firstShard = "/" + repository + "/resolve/main/model-00001-of-99999.safetensors";
    server.script("GET", firstShard, FakeModelHub::repeatedFile(block, shardSize, 1024));
    return firstShard;
}

// Download + Cancel, over and over, of a Qwen3 model whose listing names 99,999 shards.
void cancelsOfManyShards(FakeApiServer& server, SettingsOpen& open, PingedWindow& window)
{
    constexpr int shards = 99999;
    const QByteArray firstShard = scriptManyShards(server, "mlx-community/Qwen3-8B-4bit", shards);
    open.prefs.setNotesEngine(NotesEngine::mlxQwen3_8B);
    SettingsView& engines = open.open(0);
    runUntil([] { return false; }, 300);
    const auto downloading = [&open] {
        return open.localModels.state(MLXQwenVariant::qwen3_8B).kind == MLXModelManager::DownloadState::Kind::downloading;
    };
    const double before = bench::residentMegabytes();
    double peak = before;
    qint64 longestFreeze = 0;
    double longestWork = 0;
    constexpr int rounds = 10;
    std::vector<double> inUse;
    std::printf("%d x Download + Cancel, listing of %d shards: resident memory after each round (MB):", rounds, shards);
    for (int round = 0; round < rounds; ++round) {
        QAbstractButton* download = buttonStartingWith(engines, QStringLiteral("Download ("));
        if (!download) {
            std::printf(" no Download button\n");
            return;
        }
        const std::size_t asked = requestsTo(server, firstShard);
        window.reset();
        download->click();
        runUntil([&] { return requestsTo(server, firstShard) > asked; }, 60000);
        peak = std::max(peak, window.peakMegabytes);
        window.reset();
        QAbstractButton* cancel = buttonStartingWith(engines, QStringLiteral("Cancel"));
        if (!cancel || !downloading()) {
            std::printf(" no download to cancel\n");
            return;
        }
        cancel->click();
        runUntil([&downloading] { return !downloading(); }, 60000);
        runUntil([] { return false; }, 300);
        longestFreeze = std::max(longestFreeze, window.longestGap);
        longestWork = std::max(longestWork, window.longestWork);
        peak = std::max(peak, window.peakMegabytes);
        // In use, as against resident: what the program keeps, not what the allocator holds for it.
        const struct mallinfo2 heap = mallinfo2();
        inUse.push_back(double(heap.uordblks + heap.hblkhd) / 1048576);
        std::printf(" %.0f", bench::residentMegabytes());
        std::fflush(stdout);
    }
    std::printf("\n  Cancel froze the window at most %lld ms (main thread busy at most %.0f ms of it); resident memory "
                "%.0f MB before, %.0f MB at the peak, %.0f MB after; heap in use %.0f MB after the first round, "
                "%.0f MB after the last\n",
                static_cast<long long>(longestFreeze), longestWork, before, peak, bench::residentMegabytes(),
                inUse.front(), inUse.back());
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
    printLoad();
    downloadWithoutViews(server, hub, window, target.path());

    // Whisper Base's files, its weights 300 MB of one random 64 KB piece over
    // and over: paced for the first request, at full speed for the next.
    const QByteArray block = randomBlock(piece);
    const FakeModelHub::Files small = {{"config.json", "{}"}, {"vocab.json", "{}"}, {"added_tokens.json", "{}"}};
    FakeModelHub::serveWithWeights(server, "openai/whisper-base", small, block, whisperWeights, 75u << 20);
    FakeModelHub::serveWithWeights(server, "openai/whisper-base", small, block, whisperWeights);

    SettingsOpen open(hub, settings);
    open.open(2);
    open.open(5);
    runUntil([] { return false; }, 500);
    downloadWithSettingsOpen("300 MB Whisper model at 75 MB/s in 64 KB pieces, Settings open", open, window);
    downloadWithSettingsOpen("300 MB Whisper model at full speed, Settings open", open, window);
    hostileListing(server, open, window);
    cancelsOfManyShards(server, open, window);
    printLoad();
    return 0;
}
