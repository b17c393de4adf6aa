#include "transcription/LocalWhisperEngine.h"

#include "library/ModelPreferences.h"
#include "library/Recording.h"
#include "library/RecordingStore.h"
#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "platform/ServiceHosts.h"
#include "platform/SettingsStore.h"
#include "support/FakeApiServer.h"
#include "support/FakeModelHub.h"
#include "support/MediaInspection.h"
#include "support/TaskOutcome.h"
#include "support/TestSupport.h"
#include "transcription/TranscriptionManager.h"
#include "transcription/WhisperModelFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace {
using Phase = TranscriptionPhase;
using Result = SpeechRecognizer::Result;

// Answers with the results the test sets; records what it was asked.
struct ScriptedRecognizer : SpeechRecognizer {
    struct Script {
        std::vector<Result> results;
        int windows = 0;
        bool failLoad = false;
        int loads = 0;
        std::string loadedFrom;
        DecodingOptions options;
    };
    explicit ScriptedRecognizer(std::shared_ptr<Script> shared) : script(std::move(shared)) {}

    void load(const std::string& folder) override
    {
        ++script->loads;
        if (script->failLoad)
            throw std::runtime_error("model.safetensors is truncated");
        script->loadedFrom = folder;
    }
    std::vector<Result> transcribe(std::span<const float>, const DecodingOptions& options,
                                   const std::function<void(int)>& onWindow, std::stop_token stop) override
    {
        script->options = options;
        for (int window = 0; window < script->windows; ++window) {
            if (stop.stop_requested())
                throw std::runtime_error("cancelled");
            onWindow(window);
        }
        return script->results;
    }
    std::shared_ptr<Script> script;
};

class LocalWhisperEngineTest : public ::testing::Test {
protected:
    LocalWhisperEngine engine(LocalWhisperModel model = LocalWhisperModel::tiny)
    {
        return LocalWhisperEngine(model, nullptr,
                                  [script = script] { return std::make_unique<ScriptedRecognizer>(script); },
                                  base.path());
    }
    // A folder holding `files`, by default every file of a model.
    QString makeFolder(const QString& relative, const QStringList& files = WhisperModelFiles::requiredFiles())
    {
        const QString folder = base.filePath(relative);
        QDir().mkpath(folder);
        for (const QString& file : files)
            TestSupport::writeFile(folder + u'/' + file, "{}");
        return folder;
    }
    // Runs a transcription and collects every progress event, from whatever thread.
    TaskOutcome<TranscriptionResult> run(LocalWhisperEngine& engine, const QString& audio,
                                         std::optional<QString> language = std::nullopt, std::stop_token stop = {})
    {
        phases.clear();
        TranscriptionProgress progress = [this](const Phase& phase) {
            QMutexLocker lock(&phasesLock);
            phases.push_back(phase);
        };
        return outcomeOf(engine.transcribe(audio, std::move(language), progress, std::move(stop)));
    }
    static QString tone(double seconds)
    {
        const QString path = QDir(TestSupport::temporaryRoot())
                                 .filePath(QStringLiteral("tone-%1.m4a").arg(seconds));
        if (!QFile::exists(path))
            MediaInspection::makeMedia(path, {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=300:duration=%1").arg(seconds),
                                              "-ac", "1", "-ar", "16000", "-c:a", "aac"});
        return path;
    }

    QTemporaryDir base;
    std::shared_ptr<ScriptedRecognizer::Script> script = std::make_shared<ScriptedRecognizer::Script>();
    QMutex phasesLock;
    std::vector<Phase> phases;
};
}

TEST_F(LocalWhisperEngineTest, FolderProbeTakesOnlyACompleteFolderOfTheExactName)
{
    LocalWhisperEngine tiny = engine();
    makeFolder(QStringLiteral("empty/openai_whisper-tiny"), {});
    makeFolder(QStringLiteral("hidden/openai_whisper-tiny"), {QStringLiteral(".partial")});
    // A download killed midway: some of the files, not all.
    makeFolder(QStringLiteral("broken/openai_whisper-tiny"), {QStringLiteral("config.json"), QStringLiteral("vocab.json")});
    makeFolder(QStringLiteral("OPENAI_WHISPER-TINY"));
    makeFolder(QStringLiteral("openai_whisper-tiny.en"));
    makeFolder(QStringLiteral(".cache/openai_whisper-tiny"));
    EXPECT_FALSE(tiny.localModelFolder());
    EXPECT_FALSE(*outcomeOf(tiny.isReady()).value);

    const QString nested = makeFolder(QStringLiteral("hub/models/openai/openai_whisper-tiny"));
    EXPECT_EQ(tiny.localModelFolder(), nested);
    EXPECT_TRUE(*outcomeOf(tiny.isReady()).value);
    EXPECT_FALSE(engine(LocalWhisperModel::base).localModelFolder());
}

TEST_F(LocalWhisperEngineTest, MissingModelReportsTheFirstRunSizeAndFailsAsNotReady)
{
    LocalWhisperEngine tiny = engine();
    const TaskOutcome<TranscriptionResult> outcome = run(tiny, tone(2));

    ASSERT_EQ(phases.size(), 1u);
    EXPECT_EQ(phases[0], Phase::processing(std::nullopt, "Loading local Whisper model (first run will download ~75 MB)…"));
    ASSERT_TRUE(outcome.errorAs<TranscriptionEngineError>());
    EXPECT_EQ(outcome.errorAs<TranscriptionEngineError>()->kind(), TranscriptionEngineError::Kind::notReady);
    EXPECT_EQ(script->loads, 0);
}

TEST_F(LocalWhisperEngineTest, LoadsOnceAndReportsWindowsOfASixtySecondFile)
{
    const QString folder = makeFolder(QStringLiteral("openai_whisper-tiny"));
    script->windows = 2;
    script->results = {{" Hello there. ", "en", {{0, 4.5f, "<|0.00|> Hello there.<|4.50|>"}}}};
    LocalWhisperEngine tiny = engine();
    const QString audio = tone(60);

    const TaskOutcome<TranscriptionResult> first = run(tiny, audio, QStringLiteral("es"));
    ASSERT_TRUE(first.value);
    EXPECT_EQ(script->loadedFrom, folder.toStdString());
    EXPECT_EQ(script->options.language, "es");
    // AAC adds a few milliseconds of padding to the 60 s, so fractions are compared loosely.
    const std::vector<Phase> expected = {Phase::processing(std::nullopt, "Loading local Whisper model…"),
                                         Phase::processing(std::nullopt, "Transcribing locally…"),
                                         Phase::processing(0.5, "Transcribing locally…"),
                                         Phase::processing(0.99, "Transcribing locally…"),
                                         Phase::processing(1.0, "Done.")};
    ASSERT_EQ(phases.size(), expected.size());
    for (std::size_t i = 0; i < phases.size(); ++i) {
        EXPECT_EQ(phases[i].message, expected[i].message) << i;
        ASSERT_EQ(phases[i].fraction.has_value(), expected[i].fraction.has_value()) << i;
        if (expected[i].fraction) {
            EXPECT_NEAR(*phases[i].fraction, *expected[i].fraction, 0.002) << i;
        }
    }
    EXPECT_EQ(phases[3].fraction, 0.99);
    EXPECT_EQ(first.value->text, "Hello there.");
    ASSERT_EQ(first.value->segments.size(), 1);
    EXPECT_EQ(first.value->segments[0].text, "Hello there.");
    EXPECT_EQ(first.value->segments[0].end, 4.5);

    // A loaded engine neither reloads nor probes again, even with its folder gone.
    QDir(folder).removeRecursively();
    const TaskOutcome<TranscriptionResult> second = run(tiny, audio);
    ASSERT_TRUE(second.value);
    EXPECT_EQ(script->loads, 1);
    EXPECT_EQ(script->options.language, "");
    EXPECT_EQ(phases.front(), Phase::processing(std::nullopt, "Transcribing locally…"));

    // A stop reaches the recognizer, which gives up at its next window.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(run(tiny, audio, std::nullopt, stop.get_token()).error);
}

TEST_F(LocalWhisperEngineTest, FailedLoadIsRetriedAndRecognizerErrorsPassUnchanged)
{
    makeFolder(QStringLiteral("openai_whisper-tiny"));
    script->failLoad = true;
    LocalWhisperEngine tiny = engine();
    const QString audio = tone(2);

    const TaskOutcome<TranscriptionResult> failed = run(tiny, audio);
    ASSERT_TRUE(failed.errorAs<std::runtime_error>());
    EXPECT_STREQ(failed.errorAs<std::runtime_error>()->what(), "model.safetensors is truncated");

    script->failLoad = false;
    EXPECT_TRUE(run(tiny, audio).value);
    EXPECT_EQ(script->loads, 2);

    // Audio that cannot be decoded fails the job; "Done." is not reported.
    const QString notAudio = base.filePath(QStringLiteral("notes.txt"));
    makeFolder({}, {QStringLiteral("notes.txt")});
    EXPECT_TRUE(run(tiny, notAudio).error);
    EXPECT_NE(phases.back().message, "Done.");
}

TEST(LocalWhisperEngineMapping, ResultsBecomeTrimmedTextAndCleanSegments)
{
    const TranscriptionResult mapped = LocalWhisperEngine::mapResults(
        {{"  Hello  ", "de", {{0, 1.25f, "<|0.00|> Hello there<|1.24|>"}, {1.25f, 2, " <|1.24|>  <|endoftext|> "}}},
         {" \n ", "en", {}},
         {"world", "en", {{2.5f, 3, "world"}}}},
        QStringLiteral("fr"));
    EXPECT_EQ(mapped.text, "Hello world");
    EXPECT_EQ(mapped.language, "de");
    ASSERT_EQ(mapped.segments.size(), 2);
    EXPECT_EQ(mapped.segments[0].text, "Hello there");
    EXPECT_EQ(mapped.segments[0].end, 1.25);
    EXPECT_FALSE(mapped.segments[0].speakerId);
    EXPECT_NE(mapped.segments[0].id, mapped.segments[1].id);
    EXPECT_EQ(mapped.segments[1].start, 2.5);

    const TranscriptionResult none = LocalWhisperEngine::mapResults({}, QStringLiteral("fr"));
    EXPECT_EQ(none.text, "");
    EXPECT_EQ(none.language, "fr");
    EXPECT_TRUE(none.segments.isEmpty());
    EXPECT_EQ(LocalWhisperEngine::mapResults({}, std::nullopt).language, std::nullopt);
}

TEST(LocalWhisperEngineMapping, WindowFractionIsCappedBelowDone)
{
    const struct {
        int index;
        double duration;
        std::optional<double> fraction;
    } cases[] = {{0, 60, 0.5}, {1, 60, 0.99}, {5, 60, 0.99}, {0, 0, std::nullopt}, {0, -3, std::nullopt},
                 {0, std::nan(""), std::nullopt}, {-3, 60, 0.0}};
    for (const auto& c : cases)
        EXPECT_EQ(LocalWhisperEngine::windowFraction(c.index, c.duration), c.fraction) << c.index << " " << c.duration;
}

namespace {
// Whole local jobs on the small random model the Whisper engine tests write,
// in the model folder the model manager uses.
class LocalWhisperJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(installed).removeRecursively();
        preferences.setRawSource(QStringLiteral("localWhisper"));
        preferences.setRawLocalModel(QStringLiteral("openai_whisper-tiny"));
        recording.id = QUuid::createUuid();
        recording.title = QStringLiteral("Stand-up");
        recording.startedAt = QDateTime::currentDateTimeUtc();
        recording.mediaFilename = QStringLiteral("recording.m4a");
        store.save(recording);
        MediaInspection::makeMedia(recording.mediaPath(),
                                   {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "aac"});
    }
    void TearDown() override { QDir(installed).removeRecursively(); }

    static QList<QFileInfo> fixtureFiles()
    {
        return QDir(QStringLiteral(WHISPER_FIXTURES "/tiny-f32")).entryInfoList(QDir::Files);
    }

    // The model's files as the fake hub serves them, by name.
    static std::vector<std::pair<QByteArray, QByteArray>> hubFiles()
    {
        std::vector<std::pair<QByteArray, QByteArray>> files;
        for (const QFileInfo& file : fixtureFiles())
            files.emplace_back(file.fileName().toUtf8(), TestSupport::readFile(file.filePath()));
        return files;
    }

    static QByteArray weightsOf(const std::vector<std::pair<QByteArray, QByteArray>>& files)
    {
        const auto weights = std::find_if(files.begin(), files.end(),
                                          [](const auto& file) { return file.first == "model.safetensors"; });
        return weights == files.end() ? QByteArray() : weights->second;
    }

    // Runs the job, keeping every processing status it published.
    void transcribe(ModelHubClient* hub)
    {
        TranscriptionManager manager(http, preferences, &DiarizationService::diarizeOnce, [hub](LocalWhisperModel model) {
            return std::make_shared<LocalWhisperEngine>(model, hub);
        });
        QObject::connect(&manager, &TranscriptionManager::statusChanged, [&] {
            if (manager.status().kind == TranscriptionManager::Status::Kind::processing)
                statuses.push_back(manager.status());
        });
        ASSERT_TRUE(outcomeOf(manager.transcribe(*store.recording(recording.id), store, QStringLiteral("en"),
                                                 std::nullopt))
                        .value);
        final = manager.status();
    }

    const QString installed = LocalWhisperEngine::defaultBaseFolder() + QStringLiteral("/openai_whisper-tiny");
    RecordingStore store;
    ModelPreferences preferences{SettingsStore::standard()};
    Recording recording;
    HttpClient http;
    std::vector<TranscriptionManager::Status> statuses;
    TranscriptionManager::Status final;
};
}

TEST_F(LocalWhisperJob, MeetingIsTranscribedByTheInstalledModel)
{
    QDir().mkpath(installed);
    for (const QFileInfo& file : fixtureFiles())
        QFile::copy(file.filePath(), installed + u'/' + file.fileName());

    transcribe(nullptr);

    EXPECT_EQ(final.kind, TranscriptionManager::Status::Kind::done) << final.message.toStdString();
    const Recording saved = *store.recording(recording.id);
    EXPECT_EQ(saved.transcriptSource, TranscriptionSource::localWhisper);
    EXPECT_TRUE(saved.transcript.has_value());
    EXPECT_FALSE(QFile::exists(saved.folderPath() + QStringLiteral("/audio.m4a")));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front().message, "Loading local Whisper model…");
    EXPECT_EQ(statuses.back().message, "Done.");
}

TEST_F(LocalWhisperJob, AMissingModelIsDownloadedWithProgressThenTranscribes)
{
    FakeApiServer server;
    SettingsStore::standard().setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server.baseUrl());
    FakeModelHub::serve(server, "openai/whisper-tiny", hubFiles());
    ModelHubClient hub(http);

    transcribe(&hub);

    EXPECT_EQ(final.kind, TranscriptionManager::Status::Kind::done) << final.message.toStdString();
    EXPECT_TRUE(store.recording(recording.id)->transcript.has_value());
    EXPECT_TRUE(WhisperModelFiles::isComplete(installed));
    std::vector<double> downloaded;
    for (const TranscriptionManager::Status& status : statuses)
        if (status.message == "Downloading local Whisper model (~75 MB)…" && status.realFraction)
            downloaded.push_back(*status.realFraction);
    ASSERT_FALSE(downloaded.empty());
    EXPECT_TRUE(std::is_sorted(downloaded.begin(), downloaded.end()));
    EXPECT_EQ(downloaded.back(), 1.0);
    EXPECT_EQ(statuses.back().message, "Done.");
}

TEST_F(LocalWhisperJob, AFailedDownloadFailsTheJobWithItsReasonAndLeavesNoModel)
{
    FakeApiServer server;
    SettingsStore::standard().setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server.baseUrl());
    const auto files = hubFiles();
    const QByteArray weights = weightsOf(files);
    ASSERT_FALSE(weights.isEmpty());
    FakeApiServer::Reply truncated = FakeApiServer::Reply::bytes(weights);
    truncated.delivery = FakeApiServer::Delivery::cutAfterBytes;
    truncated.cutAfter = 1000;
    // The first scripted reply is the one served.
    server.script("GET", "/openai/whisper-tiny/resolve/main/model.safetensors", truncated);
    FakeModelHub::serve(server, "openai/whisper-tiny", files);
    ModelHubClient hub(http);

    transcribe(&hub);

    EXPECT_EQ(final.kind, TranscriptionManager::Status::Kind::failed);
    EXPECT_TRUE(final.message.startsWith(HttpError::transport({}).message())) << final.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(installed));
    EXPECT_TRUE(QDir(LocalWhisperEngine::defaultBaseFolder())
                    .entryList({QStringLiteral("*.partial")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

TEST_F(LocalWhisperJob, DeletingTheMeetingStopsTheModelDownloadAndLeavesNoModel)
{
    FakeApiServer server;
    SettingsStore::standard().setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server.baseUrl());
    const auto files = hubFiles();
    const QByteArray weights = weightsOf(files);
    ASSERT_FALSE(weights.isEmpty());
    FakeApiServer::Reply slow = FakeApiServer::Reply::bytes(weights);
    slow.delay = std::chrono::seconds(8);
    server.script("GET", "/openai/whisper-tiny/resolve/main/model.safetensors", slow);
    FakeModelHub::serve(server, "openai/whisper-tiny", files);
    ModelHubClient hub(http);
    bool deleted = false;
    QTimer::singleShot(std::chrono::seconds(2), [&] {
        store.deleteRecording(recording.id);
        deleted = true;
    });
    QElapsedTimer clock;
    clock.start();

    transcribe(&hub);

    EXPECT_TRUE(deleted);
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_EQ(final, TranscriptionManager::Status::failed(recording.id, TranscriptionManager::deletedMeanwhileMessage));
    EXPECT_FALSE(QFileInfo::exists(installed));
}
