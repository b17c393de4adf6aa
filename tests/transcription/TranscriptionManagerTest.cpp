#include "transcription/TranscriptionManager.h"

#include "library/ModelPreferences.h"
#include "library/Recording.h"
#include "library/RecordingStore.h"
#include "platform/Background.h"
#include "platform/HttpClient.h"
#include "platform/ServiceHosts.h"
#include "support/FakeApiServer.h"
#include "support/MediaInspection.h"
#include "support/PrivateSettingsStore.h"
#include "support/TaskOutcome.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using Kind = TranscriptionManager::Status::Kind;
using Reply = FakeApiServer::Reply;
using Status = TranscriptionManager::Status;

namespace {
const QByteArray transcriptionsPath = "/v1/audio/transcriptions";
const QStringList twoSecondTone = {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac"};

// A local engine whose answers the test sets; its progress comes from a worker thread.
struct ScriptedEngine : TranscriptionEngine {
    bool ready = true;
    TranscriptionResult result;
    std::vector<TranscriptionPhase> phases;
    // Runs on the main thread after the phases were sent, before the result returns.
    std::function<void()> whileRunning;
    int runs = 0;
    // Then works through this many 20 ms windows, giving up at one when asked to stop.
    int windows = 0;
    std::atomic<int> windowsRun = 0;

    QCoro::Task<bool> isReady() override { co_return ready; }

    QCoro::Task<TranscriptionResult> transcribe(QString, std::optional<QString>, TranscriptionProgress progress,
                                                std::stop_token stop) override
    {
        ++runs;
        auto sending = runInBackground([this, phases = phases, progress, stop] {
            for (const TranscriptionPhase& phase : phases)
                progress(phase);
            for (int window = 0; window < windows; ++window) {
                if (stop.stop_requested())
                    throw std::runtime_error("stopped");
                progress(TranscriptionPhase::processing(double(window) / windows, QStringLiteral("Transcribing…")));
                std::this_thread::sleep_for(20ms);
                ++windowsRun;
            }
        });
        co_await sending;
        if (whileRunning)
            whileRunning();
        co_return result;
    }
};

class TranscriptionManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::openAI), server.baseUrl());
        preferences.setRawSource(QStringLiteral("openAIAPI"));
        preferences.setRawLocalModel(QStringLiteral("openai_whisper-tiny"));
        QObject::connect(&manager, &TranscriptionManager::statusChanged, [this] { statuses.push_back(manager.status()); });
    }

    // A meeting saved in the library whose media ffmpeg makes from `arguments`.
    Recording meeting(const QString& title, const QStringList& arguments)
    {
        Recording recording;
        recording.id = QUuid::createUuid();
        recording.title = title;
        recording.startedAt = QDateTime::currentDateTimeUtc();
        recording.mediaFilename = QStringLiteral("recording.m4a");
        store.save(recording);
        MediaInspection::makeMedia(store.mediaPath(recording), arguments);
        return *store.recording(recording.id);
    }

    QCoro::Task<> transcribe(const Recording& recording, std::optional<TranscriptionSource> source = std::nullopt,
                             std::optional<QString> language = std::nullopt)
    {
        return manager.transcribe(recording, store, std::move(language), source);
    }

    QString audioPath(const Recording& recording) const
    {
        return store.folderPath(recording.id) + QStringLiteral("/audio.m4a");
    }

    std::shared_ptr<TranscriptionEngine> makeLocal(LocalWhisperModel model)
    {
        made.push_back(model);
        return localEngine;
    }

    FakeApiServer server;
    PrivateSettingsStore settings;
    HttpClient http;
    RecordingStore store{TestSupport::folders()};
    ModelPreferences preferences{settings};
    std::shared_ptr<ScriptedEngine> localEngine = std::make_shared<ScriptedEngine>();
    std::vector<LocalWhisperModel> made;
    // Read off the main thread, like the secret service.
    std::atomic<bool> keyStored = true;
    TranscriptionManager manager{http, settings, preferences, &DiarizationService::diarizeOnce,
                                 [this](LocalWhisperModel model) { return makeLocal(model); },
                                 [this] { return keyStored ? std::optional(QStringLiteral("sk-test")) : std::nullopt; }};
    std::vector<Status> statuses;
};

std::vector<Kind> kindsOf(const std::vector<Status>& statuses)
{
    std::vector<Kind> kinds;
    for (const Status& status : statuses) {
        if (kinds.empty() || kinds.back() != status.kind)
            kinds.push_back(status.kind);
    }
    return kinds;
}
}

TEST_F(TranscriptionManagerTest, CloudJobUploadsTheExtractedSpeechAndSavesTheTranscript)
{
    const QString wav = QDir(TestSupport::temporaryRoot()).filePath(QStringLiteral("speech.wav"));
    MediaInspection::run(QStringLiteral("espeak-ng"),
                         {"-w", wav, "Good morning. The quarterly budget review is on Tuesday."});
    const Recording recording = meeting(QStringLiteral("Budget"), {"-i", wav, "-c:a", "aac"});
    server.script("POST", transcriptionsPath, Reply::json(200, R"({"language":"english",
        "text":"Good morning. The quarterly budget review is on Tuesday, so please bring your numbers.",
        "segments":[{"start":0,"end":1.1,"text":" Good morning."},{"start":1.1,"end":4.0,"text":" The quarterly budget review is on Tuesday."}]})"));
    // The user renames the meeting while the service works; the rename must survive.
    QObject::connect(&manager, &TranscriptionManager::statusChanged, [&] {
        if (manager.status().kind == Kind::processing && store.recording(recording.id)->title == "Budget") {
            Recording renamed = *store.recording(recording.id);
            renamed.title = QStringLiteral("Budget review");
            store.save(renamed);
        }
    });

    ASSERT_TRUE(outcomeOf(transcribe(recording)).value);

    // A file this small goes out in one piece, so its upload may show no share before it is all sent.
    std::vector<Kind> kinds = kindsOf(statuses);
    std::erase(kinds, Kind::uploading);
    EXPECT_EQ(kinds, (std::vector{Kind::extractingAudio, Kind::processing, Kind::done}));
    for (const Status& status : statuses)
        EXPECT_EQ(status.recordingId, recording.id);
    const Status& processing = statuses[statuses.size() - 2];
    EXPECT_EQ(processing.message, QStringLiteral("Whisper is processing the audio…"));
    EXPECT_FALSE(processing.realFraction);
    EXPECT_GT(processing.estimatedTotal, 2.0);
    EXPECT_LT(processing.estimatedTotal, 10.0);

    const Recording saved = *store.recording(recording.id);
    EXPECT_EQ(saved.title, "Budget review");
    EXPECT_TRUE(saved.transcript->startsWith("Good morning. The quarterly"));
    // The service names the language in English; the detector's code is preferred.
    EXPECT_EQ(saved.transcriptLanguage, QStringLiteral("en"));
    EXPECT_EQ(saved.transcriptSource, TranscriptionSource::openAIAPI);
    ASSERT_TRUE(saved.segments);
    EXPECT_EQ(saved.segments->size(), 2);
    EXPECT_EQ(saved.segments->at(1).text, "The quarterly budget review is on Tuesday.");
    EXPECT_FALSE(QFile::exists(audioPath(recording)));

    // What was uploaded is the 16 kHz mono extraction, framed as the file part.
    const std::vector<FakeApiServer::Request> seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("authorization"), "Bearer sk-test");
    const QByteArray boundary = seen[0].header("content-type").split('=').last();
    const QByteArray fileHead = "Content-Disposition: form-data; name=\"file\"; filename=\"audio.m4a\"\r\n"
                                "Content-Type: audio/m4a\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    const qsizetype fileStart = seen[0].body.indexOf(fileHead) + fileHead.size();
    ASSERT_GT(fileStart, fileHead.size());
    ASSERT_TRUE(seen[0].body.endsWith(tail));
    const QString uploaded = QDir(TestSupport::temporaryRoot()).filePath(QStringLiteral("uploaded.m4a"));
    TestSupport::writeFile(uploaded, seen[0].body.mid(fileStart, seen[0].body.size() - tail.size() - fileStart));
    const MediaInspection::File file = MediaInspection::inspect(uploaded);
    ASSERT_EQ(file.tracks.size(), 1);
    EXPECT_EQ(file.tracks[0].codec, "aac");
    EXPECT_EQ(file.tracks[0].channels, 1);
    EXPECT_EQ(file.tracks[0].sampleRate, 16000);
}

TEST_F(TranscriptionManagerTest, AFailedJobShowsItsTextAndLeavesTheMeetingUnchanged)
{
    Reply cut = Reply::json(200, QByteArray(5000, ' '));
    cut.delivery = FakeApiServer::Delivery::cutAfterBytes;
    cut.cutAfter = 100;
    const QByteArray unauthorized = R"({"error":{"message":"Incorrect API key provided: sk-test."}})";
    const struct {
        const char* name;
        bool keyStored;
        std::optional<Reply> reply;
        QStringList media;
        QString message;  // a prefix for the transport failure
    } cases[] = {
        {"no key", false, std::nullopt, twoSecondTone,
         "OpenAI API key is not set. Open Settings (Ctrl+,) to add one."},
        {"service refuses", true, Reply::json(401, unauthorized), twoSecondTone,
         "OpenAI API error (HTTP 401): Incorrect API key provided: sk-test. Check the API key in Settings → Engines & Keys."},
        {"connection cut", true, cut, twoSecondTone, "The network request failed: "},
        {"no audio track", true, std::nullopt, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=1", "-c:v", "mpeg4"},
         "Audio extraction failed: The recording has no audio track."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApiServer one;
        settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::openAI), one.baseUrl());
        if (c.reply)
            one.script("POST", transcriptionsPath, *c.reply);
        keyStored = c.keyStored;
        const Recording recording = meeting(QString::fromLatin1(c.name), c.media);

        ASSERT_TRUE(outcomeOf(transcribe(recording)).value);
        keyStored = true;

        EXPECT_EQ(manager.status().kind, Kind::failed);
        EXPECT_EQ(manager.status().recordingId, recording.id);
        EXPECT_TRUE(manager.status().message.startsWith(c.message)) << manager.status().message.toStdString();
        EXPECT_EQ(*store.recording(recording.id), recording);
        // The extracted audio never outlives the job.
        EXPECT_FALSE(QFile::exists(audioPath(recording)));
        EXPECT_FALSE(manager.isTranscribing(recording.id));
        manager.dismissError();
        EXPECT_EQ(manager.status(), Status::idle());
    }
}

// Speech extracts at about 30 kbit/s, not the nominal 24: a meeting whose
// audio would pass the limit only at the nominal rate is refused up front too.
TEST_F(TranscriptionManagerTest, ACloudJobTooLongToUploadFailsBeforeExtracting)
{
    // Long meetings, copied together from one quiet minute.
    const QString minute = QDir(TestSupport::temporaryRoot()).filePath(QStringLiteral("quiet-minute.m4a"));
    MediaInspection::makeMedia(minute, {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "60", "-c:a", "aac",
                                        "-b:a", "8k"});
    const struct {
        const char* name;
        const char* minutes;
        const char* size;
    } cases[] = {
        {"2 h 12 min, 23.6 MB at the nominal rate", "131", "30.2"},
        {"2 h 31 min", "150", "34.6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        const Recording workshop = meeting(QStringLiteral("Workshop"), {"-stream_loop", c.minutes, "-i", minute, "-c", "copy"});

        ASSERT_TRUE(outcomeOf(transcribe(workshop)).value);

        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_EQ(manager.status().kind, Kind::failed);
        EXPECT_EQ(manager.status().message,
                  QStringLiteral("The audio to upload would be about %1 MB, more than the Whisper API takes (25 MB). "
                                 "Local Whisper has no size limit; choose it in Settings (Ctrl+,).")
                      .arg(QLatin1String(c.size)));
        EXPECT_FALSE(QFile::exists(audioPath(workshop)));
        EXPECT_EQ(server.requestCount(), 0u);
        manager.dismissError();
    }
}

TEST_F(TranscriptionManagerTest, OneJobAtATimeEvenBeforeItShowsAnyStatus)
{
    Reply slow = Reply::json(200, R"({"text":"Hello everyone and welcome to the weekly planning meeting.","language":"en"})");
    slow.delay = 500ms;
    server.script("POST", transcriptionsPath, slow);
    const Recording first = meeting(QStringLiteral("First"), twoSecondTone);
    const Recording second = meeting(QStringLiteral("Second"), twoSecondTone);

    QCoro::Task<> running = transcribe(first);
    // Still reading the key: nothing shows yet, but the job holds the manager.
    EXPECT_EQ(manager.status(), Status::idle());
    EXPECT_TRUE(manager.isBusy());
    EXPECT_TRUE(outcomeOf(transcribe(first)).value);
    EXPECT_TRUE(outcomeOf(transcribe(second)).value);
    ASSERT_TRUE(outcomeOf(std::move(running)).value);

    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(manager.status(), Status::done(first.id));
    EXPECT_EQ(*store.recording(second.id), second);
    EXPECT_EQ(store.recording(first.id)->transcriptLanguage, QStringLiteral("en"));
    manager.dismissError();
    EXPECT_EQ(manager.status(), Status::done(first.id));

    // A finished job frees the manager for the next one.
    ASSERT_TRUE(outcomeOf(transcribe(second)).value);
    EXPECT_EQ(manager.status(), Status::done(second.id));
}

TEST_F(TranscriptionManagerTest, AMeetingDeletedDuringItsJobEndsFailedAndStaysDeleted)
{
    Reply slow = Reply::json(200, R"({"text":"Too late."})");
    slow.delay = 400ms;
    server.script("POST", transcriptionsPath, slow);
    const Recording doomed = meeting(QStringLiteral("Doomed"), twoSecondTone);
    QObject::connect(&manager, &TranscriptionManager::statusChanged, [&] {
        if (manager.status().kind == Kind::processing && store.recording(doomed.id))
            store.deleteRecording(doomed.id);
    });

    ASSERT_TRUE(outcomeOf(transcribe(doomed)).value);

    EXPECT_EQ(manager.status(), Status::failed(doomed.id, TranscriptionManager::deletedMeanwhileMessage));
    EXPECT_EQ(TranscriptionManager::deletedMeanwhileMessage, "Recording was deleted before transcription finished.");
    EXPECT_FALSE(store.recording(doomed.id));
    EXPECT_FALSE(QDir(store.folderPath(doomed.id)).exists());

    const Recording next = meeting(QStringLiteral("Next"), twoSecondTone);
    ASSERT_TRUE(outcomeOf(transcribe(next)).value);
    EXPECT_EQ(manager.status(), Status::done(next.id));
}

TEST_F(TranscriptionManagerTest, DeletingTheMeetingStopsItsEngineAtTheNextWindow)
{
    preferences.setRawSource(QStringLiteral("localWhisper"));
    localEngine->windows = 300;  // six seconds of work
    const Recording doomed = meeting(QStringLiteral("Doomed"), twoSecondTone);
    QObject::connect(&manager, &TranscriptionManager::statusChanged, [&] {
        if (manager.status().kind == Kind::processing && store.recording(doomed.id))
            store.deleteRecording(doomed.id);
    });

    ASSERT_TRUE(outcomeOf(transcribe(doomed)).value);

    EXPECT_LT(localEngine->windowsRun, localEngine->windows / 2);
    EXPECT_EQ(manager.status(), Status::failed(doomed.id, TranscriptionManager::deletedMeanwhileMessage));
    EXPECT_FALSE(QDir(store.folderPath(doomed.id)).exists());
}

TEST_F(TranscriptionManagerTest, LocalEngineProgressKeepsOneClockAndLandsBeforeTheResult)
{
    preferences.setRawSource(QStringLiteral("localWhisper"));
    localEngine->phases = {
        TranscriptionPhase::processing(std::nullopt, QStringLiteral("Loading local Whisper model…")),
        TranscriptionPhase::processing(std::nullopt, QStringLiteral("Transcribing locally…")),
        TranscriptionPhase::processing(0.5, QStringLiteral("Transcribing locally…")),
        TranscriptionPhase::processing(1.0, QStringLiteral("Done.")),
    };
    localEngine->result = {QString(), QStringLiteral("en"), {}};
    const Recording recording = meeting(QStringLiteral("Local"), twoSecondTone);

    ASSERT_TRUE(outcomeOf(transcribe(recording)).value);

    ASSERT_EQ(statuses.size(), 6u);
    EXPECT_EQ(statuses[0], Status::extractingAudio(recording.id));
    for (size_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(statuses[i].startedAt, statuses[1].startedAt);
        // Two seconds of audio still get the five-second minimum.
        EXPECT_EQ(statuses[i].estimatedTotal, 5.0);
        EXPECT_EQ(statuses[i].message, localEngine->phases[i - 1].message);
        EXPECT_EQ(statuses[i].realFraction, localEngine->phases[i - 1].fraction);
    }
    EXPECT_EQ(statuses[5], Status::done(recording.id));
    // An empty transcript is stored as such, without segments.
    const Recording saved = *store.recording(recording.id);
    EXPECT_EQ(saved.transcript, QString());
    EXPECT_FALSE(saved.segments);
    EXPECT_EQ(saved.transcriptLanguage, QStringLiteral("en"));
    EXPECT_EQ(saved.transcriptSource, TranscriptionSource::localWhisper);

    const struct {
        double media;
        double expected;
    } estimates[] = {{0, 5}, {std::nan(""), 5}, {-3, 5}, {60, 60}, {4 * 3600, 1800}};
    for (const auto& e : estimates)
        EXPECT_EQ(TranscriptionManager::expectedProcessingSeconds(e.media), e.expected) << e.media;
}

TEST_F(TranscriptionManagerTest, TheDetectorOverridesTheEngineOnlyWhenConfident)
{
    preferences.setRawSource(QStringLiteral("localWhisper"));
    const QString spanish = QStringLiteral("Vamos a revisar el presupuesto trimestral el martes que viene, así que traed vuestras cifras.");
    const QString english = QStringLiteral("The quarterly budget review is scheduled for next Tuesday, so please bring your numbers.");
    const struct {
        const char* name;
        TranscriptionResult result;
        std::optional<QString> stored;
        bool printed;
    } cases[] = {
        {"engine and detector agree", {english, "en", {}}, "en", false},
        {"detector is sure of another", {spanish, "en", {}}, "es", true},
        {"text too short to tell", {"  Hola  ", "en", {}}, "en", false},
        {"engine names none", {spanish, std::nullopt, {}}, "es", false},
        {"engine names none, short text", {"Hi all", QString(), {}}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        localEngine->result = c.result;
        const Recording recording = meeting(QString::fromLatin1(c.name), twoSecondTone);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(outcomeOf(transcribe(recording)).value);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(store.recording(recording.id)->transcriptLanguage, c.stored);
        const std::string line = "[Mirvel.transcribe] engine reported 'en' but NL detector strongly suggests 'es' over "
                                 "the actual transcript — preferring NL.\n";
        EXPECT_EQ(printed, c.printed ? line : std::string());
    }
}

TEST_F(TranscriptionManagerTest, TheLocalEngineIsCachedPerModelAndReleasedOnlyWhenIdle)
{
    preferences.setRawSource(QStringLiteral("localWhisper"));
    localEngine->result = {QStringLiteral("Hello."), QStringLiteral("en"), {}};
    const Recording recording = meeting(QStringLiteral("Local"), twoSecondTone);
    const auto run = [&](std::optional<TranscriptionSource> source = std::nullopt) {
        ASSERT_TRUE(outcomeOf(transcribe(recording, source)).value);
    };

    run();
    run();
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(localEngine->runs, 2);
    // A cloud job, by override, leaves the cached engine alone.
    run(TranscriptionSource::openAIAPI);
    EXPECT_EQ(made.size(), 1u);
    preferences.setRawLocalModel(QStringLiteral("openai_whisper-base"));
    run();
    EXPECT_EQ(made, (std::vector{LocalWhisperModel::tiny, LocalWhisperModel::base}));

    // Memory pressure while the engine works releases nothing.
    testing::internal::CaptureStdout();
    localEngine->whileRunning = [this] { manager.handleMemoryPressure(); };
    run();
    localEngine->whileRunning = {};
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(made.size(), 2u);
    // Once idle it releases the engine, saying so once; the next job makes a new one.
    testing::internal::CaptureStdout();
    manager.handleMemoryPressure();
    manager.handleMemoryPressure();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_TRUE(printed.starts_with("[Mirvel.whisper] ")) << printed;
    run();
    EXPECT_EQ(made.size(), 3u);
}

TEST_F(TranscriptionManagerTest, LocalSourceThatCannotRunSaysWhy)
{
    preferences.setRawSource(QStringLiteral("localWhisper"));
    preferences.setRawLocalModel(QStringLiteral("openai_whisper-base"));
    localEngine->ready = false;
    const Recording recording = meeting(QStringLiteral("Not ready"), twoSecondTone);
    ASSERT_TRUE(outcomeOf(transcribe(recording)).value);
    EXPECT_EQ(manager.status(),
              Status::failed(recording.id, "Local Whisper model isn't downloaded yet. Open Settings → Transcription to "
                                           "download it (one-time, ~290 MB)."));
    EXPECT_EQ(localEngine->runs, 0);
    EXPECT_TRUE(TranscriptionManager::localNotReadyText("nonsense").endsWith("(one-time, ~1.6 GB)."));

    // A build without an on-device engine says the engine is not available.
    TranscriptionManager withoutLocal(http, settings, preferences, &DiarizationService::diarizeOnce, {},
                                      [] { return std::optional<QString>(); });
    preferences.setRawLocalModel(QStringLiteral("something else"));
    ASSERT_TRUE(outcomeOf(withoutLocal.transcribe(recording, store, std::nullopt, std::nullopt)).value);
    EXPECT_EQ(withoutLocal.status(),
              Status::failed(recording.id, "Transcription engine Local Whisper (Large v3 Turbo) is not available."));
}
