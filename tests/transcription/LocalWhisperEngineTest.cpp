/*
 * Tests LocalWhisperEngine with a scripted recognizer in place of a real model, then runs whole
 * local jobs through TranscriptionManager and WhisperModelManager against a fake model hub. In the
 * first fixture, a Script object is shared between the test and every recognizer the engine
 * builds: the test fills in results and window counts before a run, then reads back loads, the
 * folder and the decoding options. Progress events are gathered under a mutex because they may
 * arrive on another thread. In the second fixture, the model manager is shared by the settings and
 * the transcription manager, and a fake server's scripted delays and truncations drive the
 * download paths.
 */
#include "transcription/LocalWhisperEngine.h"

#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "library/Recording.h"
#include "library/RecordingStore.h"
#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "platform/ServiceHosts.h"
#include "support/FakeApiServer.h"
#include "support/FakeModelHub.h"
#include "support/MediaInspection.h"
#include "support/MemoryKeyring.h"
#include "support/PrivateSettingsStore.h"
#include "support/TaskOutcome.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"
#include "transcription/TranscriptionManager.h"
#include "transcription/WhisperModelFiles.h"
#include "transcription/WhisperModelManager.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

namespace {
using Phase = TranscriptionPhase;
using Result = SpeechRecognizer::Result;

// Answers with the results the test sets; records what it was asked.
struct ScriptedRecognizer : SpeechRecognizer {
    // State shared by the test and each recognizer built from it, so the test can check what the
    // engine asked for after the run ends.
    struct Script {
        std::vector<Result> results;
        // The number of onWindow calls transcribe makes before it returns results; with zero, a
        // stop request is never noticed.
        int windows = 0;
        bool failLoad = false;
        // Counts every load attempt, failed ones included, so a failed load followed by a retry
        // leaves 2.
        int loads = 0;
        std::string loadedFrom;
        // The options from the latest transcribe call, which let a test check the language passed
        // down ("es", or "" when none was asked for).
        DecodingOptions options;
    };
    explicit ScriptedRecognizer(std::shared_ptr<Script> shared) : script(std::move(shared)) {}

    // The count is raised before the failure check, so an attempt that throws is still counted.
    void load(const std::string& folder) override
    {
        ++script->loads;
        if (script->failLoad)
            throw std::runtime_error("model.safetensors is truncated");
        script->loadedFrom = folder;
    }
    // Checks the stop token before each window, so a stop requested before the run throws at
    // window 0, provided windows is above zero.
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
    // The factory copies the shared_ptr, so every recognizer this engine creates reports into the
    // same Script, and base.path() is the folder the engine searches for models.
    LocalWhisperEngine engine(LocalWhisperModel model = LocalWhisperModel::tiny)
    {
        return LocalWhisperEngine(model, [script = script] { return std::make_unique<ScriptedRecognizer>(script); },
                                  base.path());
    }
    // A folder holding `files`, by default every file of a model.
    QString makeFolder(const QString& relative, const QStringList& files = WhisperModelFiles::requiredFiles())
    {
        // Each file gets "{}" because only names matter to the folder probe; the contents are
        // never loaded for real.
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
        // Cleared first so a test's assertions see only the events of this run.
        phases.clear();
        TranscriptionProgress progress = [this](const Phase& phase) {
            // The engine may report from a worker thread, so each push is taken under phasesLock.
            QMutexLocker lock(&phasesLock);
            phases.push_back(phase);
        };
        return outcomeOf(engine.transcribe(audio, std::move(language), progress, std::move(stop)));
    }
    static QString tone(double seconds)
    {
        // The tone is cached in the temporary root by its duration, so tests asking for the same
        // length reuse one mono 16 kHz AAC file.
        const QString path = QDir(TestSupport::temporaryRoot())
                                 .filePath(QStringLiteral("tone-%1.m4a").arg(seconds));
        if (!QFile::exists(path))
            MediaInspection::makeMedia(path, {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=300:duration=%1").arg(seconds),
                                              "-ac", "1", "-ar", "16000", "-c:a", "aac"});
        return path;
    }

    // The root the engine probes for models and the place for scratch files; it is removed with
    // the fixture.
    QTemporaryDir base;
    std::shared_ptr<ScriptedRecognizer::Script> script = std::make_shared<ScriptedRecognizer::Script>();
    QMutex phasesLock;
    std::vector<Phase> phases;
};
}

TEST_F(LocalWhisperEngineTest, FolderProbeTakesOnlyACompleteFolderOfTheExactName)
{
    LocalWhisperEngine tiny = engine();
    // Each of the decoy folders breaks exactly one rule. They are: no files, only a hidden partial
    // file, some files but not all, the wrong case, an extra suffix, and a hidden parent folder.
    makeFolder(QStringLiteral("empty/openai_whisper-tiny"), {});
    makeFolder(QStringLiteral("hidden/openai_whisper-tiny"), {QStringLiteral(".partial")});
    // A download killed midway: some of the files, not all.
    makeFolder(QStringLiteral("broken/openai_whisper-tiny"), {QStringLiteral("config.json"), QStringLiteral("vocab.json")});
    makeFolder(QStringLiteral("OPENAI_WHISPER-TINY"));
    makeFolder(QStringLiteral("openai_whisper-tiny.en"));
    makeFolder(QStringLiteral(".cache/openai_whisper-tiny"));
    EXPECT_FALSE(tiny.localModelFolder());
    EXPECT_FALSE(*outcomeOf(tiny.isReady()).value);

    // A complete folder several levels down is still found, so the probe searches below the root
    // and not only at its top.
    const QString nested = makeFolder(QStringLiteral("hub/models/openai/openai_whisper-tiny"));
    EXPECT_EQ(tiny.localModelFolder(), nested);
    EXPECT_TRUE(*outcomeOf(tiny.isReady()).value);
    // A base-model engine does not take the tiny model's folder.
    EXPECT_FALSE(engine(LocalWhisperModel::base).localModelFolder());
}

TEST_F(LocalWhisperEngineTest, MissingModelReportsTheFirstRunSizeAndFailsAsNotReady)
{
    LocalWhisperEngine tiny = engine();
    // With no model folder, the engine reports a single loading phase with the download size, then
    // fails as notReady without ever calling load.
    const TaskOutcome<TranscriptionResult> outcome = run(tiny, tone(2));

    ASSERT_EQ(phases.size(), 1u);
    EXPECT_EQ(phases[0], Phase::processing(std::nullopt, "Loading local Whisper model (first run will download ~150 MB)…"));
    ASSERT_TRUE(outcome.errorAs<TranscriptionEngineError>());
    EXPECT_EQ(outcome.errorAs<TranscriptionEngineError>()->kind(), TranscriptionEngineError::Kind::notReady);
    EXPECT_EQ(script->loads, 0);
}

TEST_F(LocalWhisperEngineTest, LoadsOnceAndReportsWindowsOfASixtySecondFile)
{
    const QString folder = makeFolder(QStringLiteral("openai_whisper-tiny"));
    // Two windows over 60 s of audio give the fractions 0.5 and 0.99 in the expected list, before
    // "Done." brings it to 1.0.
    script->windows = 2;
    // The text carries surrounding spaces and the segment carries timestamp tokens; the checks
    // below expect both removed.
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
    // Compared exactly rather than loosely, because 0.99 is a fixed cap that the audio's padding
    // cannot shift.
    EXPECT_EQ(phases[3].fraction, 0.99);
    EXPECT_EQ(first.value->text, "Hello there.");
    ASSERT_EQ(first.value->segments.size(), 1);
    EXPECT_EQ(first.value->segments[0].text, "Hello there.");
    EXPECT_EQ(first.value->segments[0].end, 4.5);

    // A loaded engine neither reloads nor probes again, even with its folder gone.
    QDir(folder).removeRecursively();
    // The folder is gone, so a success here shows that the loaded recognizer was reused rather
    // than the folder being probed again.
    const TaskOutcome<TranscriptionResult> second = run(tiny, audio);
    ASSERT_TRUE(second.value);
    EXPECT_EQ(script->loads, 1);
    EXPECT_EQ(script->options.language, "");
    // The first phase is transcribing, not loading, which confirms that no load step ran.
    EXPECT_EQ(phases.front(), Phase::processing(std::nullopt, "Transcribing locally…"));

    // A stop reaches the recognizer, which gives up at its next window.
    std::stop_source stop;
    stop.request_stop();
    // The script still has two windows, so the recognizer sees the stop at window 0 and throws.
    EXPECT_TRUE(run(tiny, audio, std::nullopt, stop.get_token()).error);
}

TEST_F(LocalWhisperEngineTest, FailedLoadIsRetriedAndRecognizerErrorsPassUnchanged)
{
    makeFolder(QStringLiteral("openai_whisper-tiny"));
    script->failLoad = true;
    LocalWhisperEngine tiny = engine();
    const QString audio = tone(2);

    const TaskOutcome<TranscriptionResult> failed = run(tiny, audio);
    // The recognizer's own exception type and message reach the caller unwrapped.
    ASSERT_TRUE(failed.errorAs<std::runtime_error>());
    EXPECT_STREQ(failed.errorAs<std::runtime_error>()->what(), "model.safetensors is truncated");

    script->failLoad = false;
    // A failed load is not kept: the next run calls load again, which brings loads to 2.
    EXPECT_TRUE(run(tiny, audio).value);
    EXPECT_EQ(script->loads, 2);

    // Audio that cannot be decoded fails the job; "Done." is not reported.
    const QString notAudio = base.filePath(QStringLiteral("notes.txt"));
    // An empty relative path writes notes.txt straight into base, giving a file that exists but
    // holds no audio.
    makeFolder({}, {QStringLiteral("notes.txt")});
    EXPECT_TRUE(run(tiny, notAudio).error);
    // The run fails before its end, so the last phase reported is something other than "Done.".
    EXPECT_NE(phases.back().message, "Done.");
}

TEST(LocalWhisperEngineMapping, ResultsBecomeTrimmedTextAndCleanSegments)
{
    // Mapping rules shown by this case: window texts are trimmed and joined with one space, and
    // the whitespace-only window is skipped, giving "Hello world". The language comes from the
    // results ("de") rather than the requested "fr". Timestamp tokens are stripped from segment
    // text, and a segment left with nothing else is dropped.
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

    // With no results, the requested language passes through unchanged, and std::nullopt stays
    // std::nullopt.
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
using Kind = TranscriptionManager::Status::Kind;
using ModelState = WhisperModelManager::DownloadState;

// Whole local jobs on the small random model the Whisper engine tests write,
// in the model folder the model manager uses; a missing model comes from a
// fake hub through the one model manager the settings share.
class LocalWhisperJob : public ::testing::Test {
protected:
    // Each test starts with no installed model and no remembered install path, a fresh fake hub,
    // the tiny local model chosen, and a saved 3 s recording. Every status change is logged.
    void SetUp() override
    {
        QDir(installed).removeRecursively();
        settings.remove(QStringLiteral("whisperInstalledPaths"));
        freshHub();
        preferences.setTranscriptionSource(TranscriptionSource::localWhisper);
        preferences.setLocalWhisperModel(LocalWhisperModel::tiny);
        recording.id = QUuid::createUuid();
        recording.title = QStringLiteral("Stand-up");
        recording.startedAt = QDateTime::currentDateTimeUtc();
        recording.mediaFilename = QStringLiteral("recording.m4a");
        store.save(recording);
        MediaInspection::makeMedia(store.mediaPath(recording),
                                   {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "aac"});
        // Times are pushed in step with statuses, so index i of times is when statuses[i] was
        // seen.
        QObject::connect(&manager, &TranscriptionManager::statusChanged, [this] {
            statuses.push_back(manager.status());
            times.push_back(QDateTime::currentDateTime());
        });
    }
    void TearDown() override { QDir(installed).removeRecursively(); }

    static QList<QFileInfo> fixtureFiles()
    {
        // The fixture folder comes from the WHISPER_FIXTURES build definition; these files are
        // both the installed model and what the fake hub serves.
        return QDir(QStringLiteral(WHISPER_FIXTURES "/tiny-f32")).entryInfoList(QDir::Files);
    }

    // A new fake hub, with nothing served and nothing asked yet.
    void freshHub()
    {
        server = std::make_unique<FakeApiServer>();
        // Points the model hub setting at the new server, so request counts start from zero with
        // every call.
        settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server->baseUrl());
    }

    // The model's files as the fake hub serves them, by name.
    static FakeModelHub::Files hubFiles()
    {
        FakeModelHub::Files files;
        for (const QFileInfo& file : fixtureFiles())
            files.emplace_back(file.fileName().toUtf8(), TestSupport::readFile(file.filePath()));
        return files;
    }

    static QByteArray weightsOf(const FakeModelHub::Files& files)
    {
        const auto weights = std::find_if(files.begin(), files.end(),
                                          [](const auto& file) { return file.first == "model.safetensors"; });
        // Returns an empty array when the file list has no weights file.
        return weights == files.end() ? QByteArray() : weights->second;
    }

    // Serves the model, its weights with `weights` in place of the plain reply.
    void publish(std::optional<FakeApiServer::Reply> weights = std::nullopt)
    {
        const FakeModelHub::Files files = hubFiles();
        // The first scripted reply of a path is the one served first.
        if (weights) {
            // The scripted reply gets the real weights as its body, so only the delivery (a delay
            // or a cut) differs from a normal download.
            weights->body = weightsOf(files);
            server->script("GET", weightsPath, *weights);
        }
        FakeModelHub::serve(*server, "openai/whisper-tiny", files);
    }

    static FakeApiServer::Reply slowWeights(std::chrono::milliseconds delay)
    {
        FakeApiServer::Reply slow;
        slow.contentType = "application/octet-stream";
        // The delay holds the download open long enough for a test to act while it is still
        // running.
        slow.delay = delay;
        return slow;
    }

    // Reads the recording back from the store, asks for English, and passes std::nullopt for the
    // last argument.
    QCoro::Task<> transcribe() { return manager.transcribe(*store.recording(recording.id), store, QStringLiteral("en"), std::nullopt); }

    // Runs the job to its end and keeps its last status.
    void transcribeToTheEnd()
    {
        ASSERT_TRUE(outcomeOf(transcribe()).value);
        final = manager.status();
    }

    std::size_t requestsFor(const QByteArray& path) const
    {
        const std::vector<FakeApiServer::Request> all = server->requests();
        return std::count_if(all.begin(), all.end(), [&path](const auto& request) { return request.path == path; });
    }

    std::vector<TranscriptionManager::Status> ofKind(Kind kind) const
    {
        std::vector<TranscriptionManager::Status> found;
        std::copy_if(statuses.begin(), statuses.end(), std::back_inserter(found),
                     [kind](const auto& status) { return status.kind == kind; });
        return found;
    }

    // Nothing of the job stays beside the meeting's record and media.
    bool onlyTheMeetingsFilesLeft() const
    {
        // The listing includes hidden entries, so any scratch file or partial download left in the
        // meeting folder makes the comparison fail.
        return QDir(store.folderPath(recording.id)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
               == QStringList({"metadata.json", "recording.m4a"});
    }

    bool noTemporaryFilesLeft() const
    {
        // Searches the whole model folder, subfolders included, for *.partial files that a
        // download could leave behind.
        QDirIterator files(whisperModels.modelFolder(), {QStringLiteral("*.partial")}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        return !files.hasNext();
    }

    const QString installed =
        WhisperModelManager::modelFolderIn(TestSupport::folders()) + QStringLiteral("/openai_whisper-tiny");
    static inline const QByteArray weightsPath = "/openai/whisper-tiny/resolve/main/model.safetensors";
    std::unique_ptr<FakeApiServer> server;
    RecordingStore store{TestSupport::folders()};
    PrivateSettingsStore settings;
    MemoryKeyring keyring;
    KeyStore keys{keyring};
    ModelPreferences preferences{settings};
    Recording recording;
    HttpClient http;
    ModelHubClient hub{http, settings};
    WhisperModelManager whisperModels{hub, settings, TestSupport::folders()};
    // The engine factory captures the manager's model folder, so engines look where whisperModels
    // installs. Passing &whisperModels makes the job and the settings share one download.
    TranscriptionManager manager{http,
                                 settings,
                                 preferences,
                                 &DiarizationService::diarizeOnce,
                                 [folder = whisperModels.modelFolder()](LocalWhisperModel model) {
                                     return std::make_shared<LocalWhisperEngine>(
                                         model, LocalWhisperEngine::defaultRecognizer, folder);
                                 },
                                 OpenAITranscriptionEngine::storedKey(keys),
                                 {},
                                 &whisperModels};
    std::vector<TranscriptionManager::Status> statuses;
    std::vector<QDateTime> times;
    TranscriptionManager::Status final;
};
}

TEST_F(LocalWhisperJob, MeetingIsTranscribedByTheInstalledModel)
{
    // Installs the model by copying the fixture files, then calls refresh so the manager sees them
    // before the job starts.
    QDir().mkpath(installed);
    for (const QFileInfo& file : fixtureFiles())
        QFile::copy(file.filePath(), installed + u'/' + file.fileName());
    whisperModels.refresh();

    transcribeToTheEnd();

    EXPECT_EQ(final.kind, Kind::done) << final.message.toStdString();
    const Recording saved = *store.recording(recording.id);
    EXPECT_EQ(saved.transcriptSource, TranscriptionSource::localWhisper);
    EXPECT_TRUE(saved.transcript.has_value());
    EXPECT_TRUE(onlyTheMeetingsFilesLeft());
    EXPECT_TRUE(ofKind(Kind::downloadingModel).empty());
    const auto processing = ofKind(Kind::processing);
    ASSERT_FALSE(processing.empty());
    EXPECT_EQ(processing.front().message, "Loading local Whisper model…");
    EXPECT_EQ(processing.back().message, "Done.");
    // No request reached the hub, which shows that an installed model is used without any network
    // access.
    EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(LocalWhisperJob, AMissingModelIsDownloadedThenTheEstimateStartsWithTheTranscription)
{
    // The weights are held back 600 ms so that several download statuses appear before
    // transcription begins.
    publish(slowWeights(std::chrono::milliseconds(600)));

    transcribeToTheEnd();

    EXPECT_EQ(final.kind, Kind::done) << final.message.toStdString();
    EXPECT_TRUE(store.recording(recording.id)->transcript.has_value());
    EXPECT_TRUE(WhisperModelFiles::isComplete(installed));
    EXPECT_EQ(whisperModels.state(LocalWhisperModel::tiny), ModelState::of(ModelState::Kind::downloaded));

    // The download shows as one, with its share downloaded, before anything else.
    const auto downloading = ofKind(Kind::downloadingModel);
    ASSERT_FALSE(downloading.empty());
    EXPECT_EQ(statuses.front().kind, Kind::downloadingModel);
    for (std::size_t i = 0; i < downloading.size(); ++i) {
        EXPECT_EQ(downloading[i].message, "Downloading local Whisper model (~150 MB)…");
        if (i > 0) {
            // The download share never goes backwards from one status to the next.
            EXPECT_GE(downloading[i].fraction, downloading[i - 1].fraction);
        }
    }
    // The time left counts from the transcription's start, not the download's.
    const auto lastDownload = std::find_if(statuses.rbegin(), statuses.rend(),
                                           [](const auto& status) { return status.kind == Kind::downloadingModel; });
    // Turns the reverse iterator back into a forward index. For example, with 10 statuses and the
    // last download at index 6, the distance from rbegin is 3, and 10 − 1 − 3 = 6.
    const QDateTime downloadSeen = times[statuses.size() - 1 - (lastDownload - statuses.rbegin())];
    const auto processing = ofKind(Kind::processing);
    ASSERT_FALSE(processing.empty());
    // The first processing status starts no earlier than the last download status, so the
    // time-left estimate does not include download time.
    EXPECT_GE(processing.front().startedAt, downloadSeen);
    EXPECT_EQ(processing.back().message, "Done.");
}

TEST_F(LocalWhisperJob, TheSettingsAndATranscriptionShareOneDownloadOfTheModel)
{
    // Settings first and the transcription joins, and the other way round.
    for (const bool settingsFirst : {true, false}) {
        SCOPED_TRACE(settingsFirst ? "settings first" : "transcription first");
        // Each pass removes the model, refreshes the manager and starts a new server, so the
        // second order begins with nothing installed and no requests counted.
        QDir(installed).removeRecursively();
        whisperModels.refresh();
        freshHub();
        publish(slowWeights(std::chrono::milliseconds(800)));

        std::optional<QCoro::Task<>> settingsDownload;
        if (settingsFirst)
            settingsDownload = whisperModels.download(LocalWhisperModel::tiny);
        QCoro::Task<> job = transcribe();
        // Pumping the event loop 100 ms lets the job start its download while the weights are
        // still held back 800 ms.
        TestSupport::pump(100);
        // The settings see the transcription's download as running, with its progress.
        EXPECT_EQ(whisperModels.state(LocalWhisperModel::tiny).kind, ModelState::Kind::downloading);
        EXPECT_EQ(manager.status().kind, Kind::downloadingModel);
        if (!settingsFirst)
            settingsDownload = whisperModels.download(LocalWhisperModel::tiny);

        ASSERT_TRUE(outcomeOf(std::move(*settingsDownload)).value);
        ASSERT_TRUE(outcomeOf(std::move(job)).value);
        EXPECT_EQ(manager.status().kind, Kind::done) << manager.status().message.toStdString();
        EXPECT_EQ(whisperModels.state(LocalWhisperModel::tiny), ModelState::of(ModelState::Kind::downloaded));
        for (const QString& name : WhisperModelFiles::requiredFiles())
            EXPECT_EQ(requestsFor("/openai/whisper-tiny/resolve/main/" + name.toUtf8()), 1u) << name.toStdString();
        EXPECT_EQ(requestsFor("/api/models/openai/whisper-tiny/tree/main"), 1u);
        EXPECT_TRUE(noTemporaryFilesLeft());
    }
}

TEST_F(LocalWhisperJob, CancelOnTheCardStopsTheDownloadAndEndsTheJobQuietly)
{
    publish(slowWeights(std::chrono::seconds(8)));
    // The cancel arrives at 500 ms while the weights are held back 8 s. A finish well under 6 s
    // shows the download itself was stopped.
    QTimer::singleShot(std::chrono::milliseconds(500), [this] { manager.cancel(); });
    QElapsedTimer clock;
    clock.start();

    transcribeToTheEnd();

    EXPECT_LT(clock.elapsed(), 6000);
    // A cancelled job ends as idle rather than failed, and leaves no model, no temporary files and
    // no transcript.
    EXPECT_EQ(final, TranscriptionManager::Status::idle());
    EXPECT_EQ(whisperModels.state(LocalWhisperModel::tiny), ModelState::of(ModelState::Kind::notDownloaded));
    EXPECT_FALSE(QFileInfo::exists(installed));
    EXPECT_TRUE(noTemporaryFilesLeft());
    EXPECT_FALSE(store.recording(recording.id)->transcript.has_value());
    EXPECT_TRUE(onlyTheMeetingsFilesLeft());
}

TEST_F(LocalWhisperJob, AFailedDownloadSaysTheModelDidNotDownloadAndWhy)
{
    FakeApiServer::Reply truncated;
    truncated.contentType = "application/octet-stream";
    truncated.delivery = FakeApiServer::Delivery::cutAfterBytes;
    // The weights reply is cut after 1000 bytes, so the download fails partway through.
    truncated.cutAfter = 1000;
    publish(truncated);

    transcribeToTheEnd();

    EXPECT_EQ(final.kind, Kind::failed);
    const QString reason = whisperModels.state(LocalWhisperModel::tiny).message;
    EXPECT_TRUE(reason.startsWith(QStringLiteral("The connection to the Model hub at "))) << reason.toStdString();
    // The job's failure message embeds the model manager's own reason unchanged, behind a fixed
    // prefix.
    EXPECT_EQ(final.message, "Downloading the Whisper model failed: " + reason);
    EXPECT_FALSE(QFileInfo::exists(installed));
    EXPECT_TRUE(noTemporaryFilesLeft());
}

TEST_F(LocalWhisperJob, DeletingTheMeetingStopsTheModelDownloadAndLeavesNoModel)
{
    publish(slowWeights(std::chrono::seconds(8)));
    bool deleted = false;
    // The meeting is deleted 1 s into an 8 s held-back download. The job must notice, stop the
    // download and fail with deletedMeanwhileMessage well before the weights would arrive.
    QTimer::singleShot(std::chrono::seconds(1), [&] {
        store.deleteRecording(recording.id);
        deleted = true;
    });
    QElapsedTimer clock;
    clock.start();

    transcribeToTheEnd();

    EXPECT_TRUE(deleted);
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_EQ(final, TranscriptionManager::Status::failed(recording.id, TranscriptionManager::deletedMeanwhileMessage));
    EXPECT_FALSE(QFileInfo::exists(installed));
}
