/*
 * Runs TranscriptionManager jobs end to end against a fake cloud server, a scripted local engine
 * and real media made with ffmpeg, then checks the statuses it emits, what it saves in the
 * recording store and what it leaves on disk. The fixture builds one manager over a settings store
 * pointed at the fake server, model preferences, the store, a local-engine factory and a key
 * reader that keyStored switches off. Every statusChanged is copied into statuses, and kindsOf
 * folds that list into runs of kinds. A test makes meetings with meeting(), drives transcribe to
 * its end through outcomeOf, then reads status, store, server requests and leftBehind.
 */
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
#include "support/SlowReadingServer.h"
#include "support/TaskOutcome.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"
#include "transcription/LocalWhisperEngine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <coroutine>
#include <stdexcept>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace std::chrono_literals;
using Kind = TranscriptionManager::Status::Kind;
using Reply = FakeApiServer::Reply;
using Status = TranscriptionManager::Status;

namespace {
// The path the fake server answers POSTs on; the manager's upload has to reach exactly this path
// or it gets no scripted reply.
const QByteArray transcriptionsPath = "/v1/audio/transcriptions";
// ffmpeg arguments for a two-second 440 Hz AAC tone: small enough to stay far below any upload
// limit, and it gives the manager's estimates a two-second duration to work from.
const QStringList twoSecondTone = {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac"};

// A local engine whose answers the test sets; its progress comes from a worker thread.
struct ScriptedEngine : TranscriptionEngine {
    // Answered by isReady; when false the manager refuses the job before calling transcribe, so
    // runs stays at zero.
    bool ready = true;
    // Returned unchanged unless failure is set; tests set its text and language to drive the
    // language checks.
    TranscriptionResult result;
    std::vector<TranscriptionPhase> phases;
    // Runs on the main thread after the phases were sent, before the result returns.
    std::function<void()> whileRunning;
    // Raised on entry to transcribe, before any work, so it counts runs the manager started even
    // when they later fail.
    int runs = 0;
    // Then works through this many 20 ms windows, giving up at one when asked to stop.
    int windows = 0;
    // Atomic because the worker thread raises it while the test reads it on the main thread once
    // the job has ended.
    std::atomic<int> windowsRun = 0;
    // Thrown in place of the result.
    std::optional<std::string> failure;
    // The audio file the last run was given.
    QString audio;

    QCoro::Task<bool> isReady() override { co_return ready; }

    // Sends the phases and then the windows from a background task, waits for that task, runs
    // whileRunning, and only then either throws failure or returns result.
    QCoro::Task<TranscriptionResult> transcribe(QString audioPath, std::optional<QString>,
                                                TranscriptionProgress progress, std::stop_token stop) override
    {
        ++runs;
        audio = audioPath;
        // The phases are copied into the lambda, so a test may change the member after the call
        // without racing the worker; progress is called from that worker thread, so the manager
        // has to take it across to its own thread.
        auto sending = runInBackground([this, phases = phases, progress, stop] {
            for (const TranscriptionPhase& phase : phases)
                progress(phase);
            for (int window = 0; window < windows; ++window) {
                // The stop token is checked once per window, so a stop request takes effect within
                // one 20 ms window, and the throw ends the loop before windowsRun rises again.
                if (stop.stop_requested())
                    throw std::runtime_error("stopped");
                // The reported share is window / windows: with 300 windows, window 150 reports
                // 0.5; the last report is always below 1.0.
                progress(TranscriptionPhase::processing(double(window) / windows, QStringLiteral("Transcribing…")));
                std::this_thread::sleep_for(20ms);
                ++windowsRun;
            }
        });
        // The test-side hooks below wait for this, so by the time whileRunning runs, every
        // progress call has already been made.
        co_await sending;
        if (whileRunning)
            whileRunning();
        // Checked after whileRunning, so a test can still inspect the audio it was given on a run
        // that then fails.
        if (failure)
            throw std::runtime_error(*failure);
        co_return result;
    }
};

// Fixture whose members are declared in dependency order: the manager is built after the http
// client, settings, preferences, store and engine it uses, and its lambdas capture this to reach
// localEngine, made and keyStored.
class TranscriptionManagerTest : public ::testing::Test {
protected:
    // The members already exist when this runs; what it writes to settings and preferences is read
    // later, when a job starts.
    void SetUp() override
    {
        // Points the cloud service's host at the fake server, so cloud jobs never leave the
        // machine.
        settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::openAI), server.baseUrl());
        preferences.setTranscriptionSource(TranscriptionSource::openAIAPI);
        preferences.setLocalWhisperModel(LocalWhisperModel::tiny);
        // Connected before any test connects its own handler, so statuses already holds the new
        // status when a test's handler reacts to it.
        QObject::connect(&manager, &TranscriptionManager::statusChanged, [this] { statuses.push_back(manager.status()); });
    }

    // A meeting saved in the library whose media ffmpeg makes from `arguments`.
    Recording meeting(const QString& title, const QStringList& arguments,
                      const QString& mediaFilename = QStringLiteral("recording.m4a"))
    {
        // The record gets a fresh id each time, so meetings with the same title in one test still
        // land in separate folders.
        Recording recording;
        recording.id = QUuid::createUuid();
        recording.title = title;
        recording.startedAt = QDateTime::currentDateTimeUtc();
        recording.mediaFilename = mediaFilename;
        store.save(recording);
        // The media is written after the record is saved, into the path the store gives for that
        // record and file name.
        MediaInspection::makeMedia(store.mediaPath(recording), arguments);
        // Read back from the store, so later comparisons with the stored record compare like with
        // like.
        return *store.recording(recording.id);
    }

    QCoro::Task<> transcribe(const Recording& recording, std::optional<TranscriptionSource> source = std::nullopt,
                             std::optional<QString> language = std::nullopt)
    {
        // The manager takes the language before the source, the reverse of this helper's order.
        return manager.transcribe(recording, store, std::move(language), source);
    }

    // What the meeting's folder holds besides its record and its media: what a job left behind.
    QStringList leftBehind(const Recording& recording) const
    {
        // Hidden and System are included so dot-prefixed job folders such as ".transcription-…"
        // are listed too.
        QStringList names = QDir(store.folderPath(recording.id))
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral("metadata.json"));
        names.removeAll(recording.mediaFileName());
        return names;
    }

    std::shared_ptr<TranscriptionEngine> makeLocal(LocalWhisperModel model)
    {
        // Records which model the manager asked for; the same ScriptedEngine comes back each time,
        // so the caching test counts requests through made, not distinct engines.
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
    // The key reader is called by the manager, possibly off the main thread, which is why
    // keyStored is atomic.
    TranscriptionManager manager{http, settings, preferences, &DiarizationService::diarizeOnce,
                                 [this](LocalWhisperModel model) { return makeLocal(model); },
                                 [this] { return keyStored ? std::optional(QStringLiteral("sk-test")) : std::nullopt; }};
    std::vector<Status> statuses;
};

// Folds adjacent repeats only: [extractingAudio, extractingAudio, uploading, processing,
// processing, done] becomes [extractingAudio, uploading, processing, done], while a kind that
// returns after another stays twice.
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
    // espeak-ng synthesizes real speech, so the extraction has a voice in it, not a synthetic
    // tone.
    const QString wav = QDir(TestSupport::temporaryRoot()).filePath(QStringLiteral("speech.wav"));
    MediaInspection::run(QStringLiteral("espeak-ng"),
                         {"-w", wav, "Good morning. The quarterly budget review is on Tuesday."});
    const Recording recording = meeting(QStringLiteral("Budget"), {"-i", wav, "-c:a", "aac"});
    // The scripted segment texts begin with a space; the stored segments are expected trimmed.
    server.script("POST", transcriptionsPath, Reply::json(200, R"({"language":"english",
        "text":"Good morning. The quarterly budget review is on Tuesday, so please bring your numbers.",
        "segments":[{"start":0,"end":1.1,"text":" Good morning."},{"start":1.1,"end":4.0,"text":" The quarterly budget review is on Tuesday."}]})"));
    // The user renames the meeting while the service works; the rename must survive.
    QObject::connect(&manager, &TranscriptionManager::statusChanged, [&] {
        // The title check makes the rename happen once, on the first processing status, while the
        // job is still waiting for the service.
        if (manager.status().kind == Kind::processing && store.recording(recording.id)->title == "Budget") {
            Recording renamed = *store.recording(recording.id);
            renamed.title = QStringLiteral("Budget review");
            store.save(renamed);
        }
    });

    ASSERT_TRUE(outcomeOf(transcribe(recording)).value);

    // A file this small goes out in one piece, so its upload may show no share before it is all sent.
    std::vector<Kind> kinds = kindsOf(statuses);
    // Uploading is dropped because a one-piece upload may emit no uploading status at all.
    std::erase(kinds, Kind::uploading);
    EXPECT_EQ(kinds, (std::vector{Kind::extractingAudio, Kind::processing, Kind::done}));
    for (const Status& status : statuses)
        EXPECT_EQ(status.recordingId, recording.id);
    ASSERT_GE(statuses.size(), 2u);
    // The last status is done, so the one before it is the final processing status.
    const Status& processing = statuses[statuses.size() - 2];
    EXPECT_EQ(processing.message, QStringLiteral("Whisper is processing the audio…"));
    // The cloud service reports no progress of its own, so the processing bar runs on the estimate
    // alone.
    EXPECT_FALSE(processing.realFraction);
    // Loose bounds: the estimate rests on the spoken clip's length, which the synthesizer decides.
    EXPECT_GT(processing.estimatedTotal, 2.0);
    EXPECT_LT(processing.estimatedTotal, 10.0);

    const Recording saved = *store.recording(recording.id);
    EXPECT_EQ(saved.title, "Budget review");
    ASSERT_TRUE(saved.transcript);
    EXPECT_TRUE(saved.transcript->startsWith("Good morning. The quarterly"));
    // The service names the language in English; the detector's code is preferred.
    EXPECT_EQ(saved.transcriptLanguage, QStringLiteral("en"));
    EXPECT_EQ(saved.transcriptSource, TranscriptionSource::openAIAPI);
    ASSERT_TRUE(saved.segments);
    EXPECT_EQ(saved.segments->size(), 2);
    // Trimmed of the leading space the service sent.
    EXPECT_EQ(saved.segments->at(1).text, "The quarterly budget review is on Tuesday.");
    EXPECT_EQ(leftBehind(recording), QStringList());

    // What was uploaded is the 16 kHz mono extraction, framed as the file part.
    const std::vector<FakeApiServer::Request> seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("authorization"), "Bearer sk-test");
    // The boundary is whatever follows the last '=' in the content type, as in
    // "multipart/form-data; boundary=X" giving X.
    const QByteArray boundary = seen[0].header("content-type").split('=').last();
    const QByteArray fileHead = "Content-Disposition: form-data; name=\"file\"; filename=\"audio.m4a\"\r\n"
                                "Content-Type: audio/m4a\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    // If the file header is missing, indexOf gives -1 and fileStart comes out one short of
    // fileHead.size(), which the next assertion rejects.
    const qsizetype fileStart = seen[0].body.indexOf(fileHead) + fileHead.size();
    ASSERT_GT(fileStart, fileHead.size());
    ASSERT_TRUE(seen[0].body.endsWith(tail));
    const QString uploaded = QDir(TestSupport::temporaryRoot()).filePath(QStringLiteral("uploaded.m4a"));
    // The slice runs from the end of the file header to the closing boundary, so the file must be
    // the last part of the body.
    TestSupport::writeFile(uploaded, seen[0].body.mid(fileStart, seen[0].body.size() - tail.size() - fileStart));
    const MediaInspection::File file = MediaInspection::inspect(uploaded);
    ASSERT_EQ(file.tracks.size(), 1);
    EXPECT_EQ(file.tracks[0].codec, "aac");
    EXPECT_EQ(file.tracks[0].channels, 1);
    EXPECT_EQ(file.tracks[0].sampleRate, 16000);
}

TEST_F(TranscriptionManagerTest, AFailedJobShowsItsTextAndLeavesTheMeetingUnchanged)
{
    // A 5000-byte body cut after 100 bytes, so the connection drops in the middle of the reply.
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
        {"connection cut", true, cut, twoSecondTone, "The connection to the OpenAI API at 127.0.0.1:"},
        {"no audio track", true, std::nullopt, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=1", "-c:v", "mpeg4"},
         "Audio extraction failed: The recording has no audio track."},
    };
    // Each case gets its own server and points the host setting at it, so a reply scripted for one
    // case cannot answer another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApiServer one;
        settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::openAI), one.baseUrl());
        if (c.reply)
            one.script("POST", transcriptionsPath, *c.reply);
        keyStored = c.keyStored;
        const Recording recording = meeting(QString::fromLatin1(c.name), c.media);

        // The task still yields a value on failure: failures are reported through status, not by
        // the task.
        ASSERT_TRUE(outcomeOf(transcribe(recording)).value);
        // Restored at once, so the next case reads a key again.
        keyStored = true;

        EXPECT_EQ(manager.status().kind, Kind::failed);
        EXPECT_EQ(manager.status().recordingId, recording.id);
        // Prefix match, because the cut-connection text goes on with the server's port, which
        // changes from run to run.
        EXPECT_TRUE(manager.status().message.startsWith(c.message)) << manager.status().message.toStdString();
        // The whole record, transcript fields included, must equal what was saved before the job.
        EXPECT_EQ(*store.recording(recording.id), recording);
        // The extracted audio never outlives the job.
        EXPECT_EQ(leftBehind(recording), QStringList());
        EXPECT_FALSE(manager.isTranscribing(recording.id));
        // Dismissing a failure returns the manager to idle, which the next case relies on.
        manager.dismissError();
        EXPECT_EQ(manager.status(), Status::idle());
    }
}

namespace {
// Media that lasts `seconds` (a picture every ten seconds) with a two-second
// tone: its length shows in the duration the job reads, not in its extraction time.
QStringList longMediaShortSound(int seconds)
{
    // Two inputs: the sparse colour video sets the container's duration to the given seconds,
    // while the sine gives only two seconds of sound to extract.
    return {"-f", "lavfi", "-i", QStringLiteral("color=size=16x16:rate=1/10:duration=%1").arg(seconds),
            "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:v", "mpeg4", "-c:a", "aac"};
}
// An mp4 name, since this media carries a video track.
const QString videoFile = QStringLiteral("recording.mp4");
}

// How large a meeting extracts depends on what was said: only one that would
// pass the service's limit even as silence is refused before its extraction.
TEST_F(TranscriptionManagerTest, OnlyAMeetingTooLongEvenAsSilenceIsRefusedBeforeExtracting)
{
    // Scripted once before the loop; each case that fits posts to it.
    server.script("POST", transcriptionsPath, Reply::json(200, R"({"text":"Hello.","language":"english"})"));
    const struct {
        const char* name;
        int seconds;
        // The size in MB that the refusal message should name, as text; absent when the meeting is
        // expected to be sent.
        std::optional<const char*> refusedSize;
    } cases[] = {
        {"1 h 51 min of ordinary speech fits", 6675, std::nullopt},
        {"2 h 12 min", 7920, std::nullopt},
        {"59 h", 59 * 3600, "25.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so the size check below counts this case's statuses only: a refused
        // case must emit just the failure, with no extraction status before it.
        statuses.clear();
        const Recording workshop = meeting(QStringLiteral("Workshop"), longMediaShortSound(c.seconds), videoFile);
        // Counted before the job so each case checks only its own requests on the shared server.
        const std::size_t requestsBefore = server.requestCount();

        ASSERT_TRUE(outcomeOf(transcribe(workshop)).value);

        EXPECT_EQ(leftBehind(workshop), QStringList());
        if (!c.refusedSize) {
            EXPECT_EQ(manager.status(), Status::done(workshop.id)) << manager.status().message.toStdString();
            // A fitting meeting, however long it lasts, is extracted and sent in exactly one
            // request.
            EXPECT_EQ(server.requestCount(), requestsBefore + 1);
            continue;
        }
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_EQ(manager.status().kind, Kind::failed);
        EXPECT_EQ(manager.status().message,
                  QStringLiteral("The audio to upload would be at least %1 MB, more than the Whisper API takes (25 MB). "
                                 "Local Whisper has no size limit; choose it in Settings (Ctrl+,).")
                      .arg(QLatin1String(*c.refusedSize)));
        // A refused meeting sends nothing at all.
        EXPECT_EQ(server.requestCount(), requestsBefore);
        // Clears the failure before the next case starts.
        manager.dismissError();
    }
}

// The processing card counts the upload and then the service's own time, which
// runs about three times faster than the audio plays.
TEST_F(TranscriptionManagerTest, TheCloudEstimateCountsTheUploadAndAThirdOfTheAudio)
{
    Reply slowService = Reply::json(200, R"({"text":"Hello.","language":"en"})");
    // The delay keeps the job in processing long enough for its status to be seen.
    slowService.delay = 300ms;
    server.script("POST", transcriptionsPath, slowService);
    const Recording recording = meeting(QStringLiteral("Ninety seconds"), longMediaShortSound(90), videoFile);

    ASSERT_TRUE(outcomeOf(transcribe(recording)).value);

    const auto processing = std::find_if(statuses.begin(), statuses.end(),
                                         [](const Status& status) { return status.kind == Kind::processing; });
    ASSERT_NE(processing, statuses.end());
    // Ninety seconds of audio at a third is 30 s for the service; the 35 s ceiling leaves at most
    // five seconds for the upload.
    EXPECT_GE(processing->estimatedTotal, 30.0);
    EXPECT_LT(processing->estimatedTotal, 35.0);
    const auto uploading = std::find_if(statuses.begin(), statuses.end(),
                                        [](const Status& status) { return status.kind == Kind::uploading; });
    if (uploading != statuses.end()) {
        // The clock began with the upload: the bar goes on from where the upload left it.
        EXPECT_LE(processing->startedAt, QDateTime::currentDateTime());
        // What the estimate holds above 30 s should match the time since the clock started, which
        // is the upload's own duration, within five seconds.
        EXPECT_NEAR(processing->estimatedTotal - 30.0,
                    processing->startedAt.msecsTo(QDateTime::currentDateTime()) / 1000.0, 5.0);
    }
}

// An upload shows what the service has received, at the pace it reads, and
// its time is part of the countdown the processing then continues.
TEST_F(TranscriptionManagerTest, AnUploadShowsWhatTheServiceHasReceivedAndStartsTheClock)
{
    // Two minutes of tone extract to about 370 kB, read here at 150 kB/s.
    SlowReadingServer slow(150 * 1000, R"({"text":"Hello.","language":"english"})");
    // Only this test's server is used; the fixture's fake server gets no request.
    settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::openAI), slow.baseUrl());
    const Recording recording =
        meeting(QStringLiteral("Slow line"), {"-f", "lavfi", "-i", "sine=frequency=440:duration=120", "-c:a", "aac"});
    std::vector<std::pair<Status, std::size_t>> uploads;  // with what the server had read by then
    // Each uploading status is paired with how many body bytes the server had read when it was
    // emitted.
    QObject::connect(&manager, &TranscriptionManager::statusChanged, [&] {
        if (manager.status().kind == Kind::uploading)
            uploads.emplace_back(manager.status(), slow.bodyBytesRead());
    });

    ASSERT_TRUE(outcomeOf(transcribe(recording)).value);

    EXPECT_EQ(manager.status(), Status::done(recording.id)) << manager.status().message.toStdString();
    const auto uploaded = qint64(slow.bodyBytesRead());
    // The upload must be large enough that, at the server's pace, it takes more than a second or
    // two.
    ASSERT_GT(uploaded, 300 * 1000);
    const auto midway = std::count_if(uploads.begin(), uploads.end(), [](const auto& upload) {
        return upload.first.fraction > 0.1 && upload.first.fraction < 0.9;
    });
    EXPECT_GE(midway, 5) << "the share moves on as the server reads";
    for (const auto& [status, serverRead] : uploads) {
        // The share shown may not run ahead of the server: at 0.5 of about 370 kB, that is 185 kB,
        // the server must already have read at least about 119 kB, given the 64 KiB slack.
        EXPECT_LE(status.fraction * double(uploaded), double(serverRead) + 64 * 1024);
        EXPECT_EQ(status.startedAt, uploads.front().first.startedAt);
        // 120 s of audio divided by three gives the 40 s expected for the service.
        EXPECT_DOUBLE_EQ(status.estimatedTotal, 40.0) << "a third of the audio for the service after the upload";
    }
    const auto processing = std::find_if(statuses.begin(), statuses.end(),
                                         [](const Status& status) { return status.kind == Kind::processing; });
    ASSERT_NE(processing, statuses.end());
    ASSERT_FALSE(uploads.empty());
    EXPECT_EQ(processing->startedAt, uploads.front().first.startedAt);
    // What the processing estimate holds beyond those 40 s is the measured upload time; 370 kB at
    // 150 kB/s is about 2.5 s, hence the lower bound of 1.5.
    const double uploadSeconds = processing->estimatedTotal - 40.0;
    EXPECT_GT(uploadSeconds, 1.5) << "the upload's own time is in the countdown";
}

// A long extraction shows how much of the media's time is done, and Cancel
// ends it at once with no failure and nothing left in the meeting's folder.
TEST_F(TranscriptionManagerTest, ALongExtractionShowsItsProgressAndCancelLeavesNothing)
{
    // Half an hour of 8 kHz PCM in a WAV file, so extraction takes long enough to report several
    // steps of progress.
    const Recording recording = meeting(QStringLiteral("All-day workshop"),
                                        {"-f", "lavfi", "-i", "sine=frequency=440:duration=1800:sample_rate=8000",
                                         "-c:a", "pcm_s16le"},
                                        QStringLiteral("recording.wav"));
    const auto everything = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
    const QStringList before = QDir(store.folderPath(recording.id)).entryList(everything);
    std::vector<double> fractions;
    QObject::connect(&manager, &TranscriptionManager::statusChanged, [&] {
        const Status& status = manager.status();
        // Only extraction statuses are checked and counted here.
        if (status.kind != Kind::extractingAudio)
            return;
        EXPECT_NEAR(status.estimatedTotal, 1800, 1) << "the media's own duration";
        fractions.push_back(status.fraction);
        // Cancelling from inside the status handler, on the fourth extraction status, checks that
        // the job can be stopped while it is emitting.
        if (fractions.size() == 4)
            manager.cancel();
    });

    ASSERT_TRUE(outcomeOf(transcribe(recording)).value);

    // A cancelled job ends idle, not failed.
    EXPECT_EQ(manager.status(), Status::idle());
    ASSERT_GE(fractions.size(), 4u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(fractions[3], 0.0);
    // The last share seen is still below half, so the cancel did stop the extraction early.
    EXPECT_LT(fractions.back(), 0.5);
    // The folder listing, hidden entries included, must match the one taken before the job.
    EXPECT_EQ(QDir(store.folderPath(recording.id)).entryList(everything), before);
    EXPECT_EQ(*store.recording(recording.id), recording);
    // Cancelled during extraction, the job never reaches the service.
    EXPECT_EQ(server.requestCount(), 0u);
}

// The job's audio has a folder of its own, so a meeting's media may bear any
// name, that of the job's audio included: whatever the source and outcome, the
// engine gets the 16 kHz extraction, the media keeps its bytes, and the job
// takes away only what it made.
TEST_F(TranscriptionManagerTest, AMediaFileNamedAsTheJobsAudioKeepsItsBytes)
{
    const struct {
        const char* name;
        TranscriptionSource source;
        std::optional<Reply> reply;           // the cloud service's
        std::optional<std::string> failure;  // the local engine's
        Kind outcome;
    } cases[] = {
        {"cloud, transcribed", TranscriptionSource::openAIAPI,
         Reply::json(200, R"({"text":"A tone.","language":"english"})"), std::nullopt, Kind::done},
        {"cloud, refused", TranscriptionSource::openAIAPI,
         Reply::json(500, R"({"error":{"message":"The server had an error."}})"), std::nullopt, Kind::failed},
        {"local, transcribed", TranscriptionSource::localWhisper, std::nullopt, std::nullopt, Kind::done},
        {"local, failed", TranscriptionSource::localWhisper, std::nullopt, "the model gave up", Kind::failed},
    };
    // The text both successful sources store; the cloud cases take theirs from the scripted reply.
    localEngine->result.text = QStringLiteral("A tone.");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApiServer one;
        settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::openAI), one.baseUrl());
        if (c.reply)
            one.script("POST", transcriptionsPath, *c.reply);
        localEngine->failure = c.failure;
        // The media carries the same name the upload gives the job's audio, to show the two never
        // share a path.
        const Recording recording = meeting(QString::fromLatin1(c.name), twoSecondTone, QStringLiteral("audio.m4a"));
        // Snapshot of the media's bytes, compared after the job to prove nothing overwrote them.
        const QByteArray media = TestSupport::readFile(store.mediaPath(recording));
        std::optional<MediaInspection::File> given;
        // Inspected while the engine runs, because the extracted file is gone once the job ends.
        localEngine->whileRunning = [&] { given = MediaInspection::inspect(localEngine->audio); };

        ASSERT_TRUE(outcomeOf(transcribe(recording, c.source)).value);

        EXPECT_EQ(manager.status().kind, c.outcome) << manager.status().message.toStdString();
        EXPECT_EQ(TestSupport::readFile(store.mediaPath(recording)), media);
        EXPECT_EQ(leftBehind(recording), QStringList());
        if (c.source == TranscriptionSource::localWhisper) {
            // The engine was given the extraction, not the meeting's own media file.
            EXPECT_NE(localEngine->audio, store.mediaPath(recording));
            ASSERT_TRUE(given);
            ASSERT_EQ(given->tracks.size(), 1);
            EXPECT_EQ(given->tracks[0].sampleRate, 16000);
        } else {
            // A cloud case posts exactly once, whether the service then accepts or refuses.
            EXPECT_EQ(one.requestCount(), 1u);
        }
        // Clears a failed case's status; on a done status it leaves it as it is.
        manager.dismissError();
    }
}

// What jobs of a killed program left is removed at the next start: a folder
// of a job's form of name with the job's audio in it. Nothing else is touched,
// whatever it is called: neither a meeting's media nor any file of the user's.
TEST_F(TranscriptionManagerTest, OnlyTheAudioThatJobsLeftGoesAtStart)
{
    // The content written to every planted file; surviving files must still hold it.
    const QByteArray bytes = "the user's own";
    const struct {
        const char* name;
        const char* media;
        QStringList files;  // made in the meeting's folder with `bytes`
        QStringList left;   // what the clean-up leaves of them
    } cases[] = {
        {"a job's audio", "recording.m4a", {".transcription-Ab3xZ9/audio.m4a"}, {}},
        {"two jobs' audio", "recording.m4a",
         {".transcription-Ab3xZ9/audio.m4a", ".transcription-000000/audio.m4a"}, {}},
        {"the media named as the audio", "audio.m4a", {}, {}},
        {"a file of the user's named as the audio", "recording.m4a", {"audio.m4a"}, {"audio.m4a"}},
        {"a file of the user's in a job's folder", "recording.m4a",
         {".transcription-Ab3xZ9/audio.m4a", ".transcription-Ab3xZ9/notes.txt"},
         {".transcription-Ab3xZ9", ".transcription-Ab3xZ9/notes.txt"}},
        {"folders of other names", "recording.m4a",
         {"transcription-Ab3xZ9/audio.m4a", ".transcription-Ab3xZ97/audio.m4a", ".transcription-Ab_xZ9/audio.m4a"},
         {".transcription-Ab3xZ97", ".transcription-Ab3xZ97/audio.m4a", ".transcription-Ab_xZ9",
          ".transcription-Ab_xZ9/audio.m4a", "transcription-Ab3xZ9", "transcription-Ab3xZ9/audio.m4a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording recording;
        recording.id = QUuid::createUuid();
        recording.title = QString::fromLatin1(c.name);
        recording.startedAt = QDateTime::currentDateTimeUtc();
        recording.mediaFilename = QString::fromLatin1(c.media);
        store.save(recording);
        // The trailing slash lets mid(folder.size()) turn each listed path into one relative to
        // the meeting's folder.
        const QString folder = store.folderPath(recording.id) + u'/';
        TestSupport::writeFile(store.mediaPath(recording), "media");
        for (const QString& name : c.files)
            TestSupport::writeFile(folder + name, bytes);

        // Only the clean-up runs here; no job is started.
        manager.removeLeftoverAudio(store);

        EXPECT_EQ(TestSupport::readFile(store.mediaPath(recording)), "media");
        QStringList left;
        // Subdirectories are walked, so nested paths such as ".transcription-Ab3xZ9/notes.txt" are
        // listed.
        QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext())
            left.append(entries.next().mid(folder.size()));
        left.removeAll(QStringLiteral("metadata.json"));
        left.removeAll(recording.mediaFileName());
        // Sorted so the comparison does not depend on the order the directory walk returns.
        left.sort();
        EXPECT_EQ(left, c.left);
        for (const QString& name : c.left) {
            // Only files are compared by content; a surviving folder has no bytes of its own to
            // check.
            if (QFileInfo(folder + name).isFile()) {
                EXPECT_EQ(TestSupport::readFile(folder + name), bytes) << name.toStdString();
            }
        }
    }
}

TEST_F(TranscriptionManagerTest, OneJobAtATimeEvenBeforeItShowsAnyStatus)
{
    Reply slow = Reply::json(200, R"({"text":"Hello everyone and welcome to the weekly planning meeting.","language":"en"})");
    slow.delay = 500ms;
    server.script("POST", transcriptionsPath, slow);
    const Recording first = meeting(QStringLiteral("First"), twoSecondTone);
    const Recording second = meeting(QStringLiteral("Second"), twoSecondTone);

    // The task is started but not awaited: it runs to its first suspension, where the key is still
    // being read.
    QCoro::Task<> running = transcribe(first);
    // Still reading the key: nothing shows yet, but the job holds the manager.
    EXPECT_EQ(manager.status(), Status::idle());
    EXPECT_TRUE(manager.isBusy());
    // These calls end at once while the first job holds the manager; they start no job and send
    // nothing.
    EXPECT_TRUE(outcomeOf(transcribe(first)).value);
    EXPECT_TRUE(outcomeOf(transcribe(second)).value);
    ASSERT_TRUE(outcomeOf(std::move(running)).value);

    // Only the first job reached the service.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(manager.status(), Status::done(first.id));
    // The second meeting was never transcribed and is unchanged.
    EXPECT_EQ(*store.recording(second.id), second);
    EXPECT_EQ(store.recording(first.id)->transcriptLanguage, QStringLiteral("en"));
    manager.dismissError();
    // dismissError leaves a done status in place; it is meant for failures.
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
        // Checking that the record still exists makes the delete happen only once, on the first
        // processing status.
        if (manager.status().kind == Kind::processing && store.recording(doomed.id))
            store.deleteRecording(doomed.id);
    });

    ASSERT_TRUE(outcomeOf(transcribe(doomed)).value);

    // The deletion is reported as a failure with a fixed message, and the job does not recreate
    // the record.
    EXPECT_EQ(manager.status(), Status::failed(doomed.id, TranscriptionManager::deletedMeanwhileMessage));
    EXPECT_EQ(TranscriptionManager::deletedMeanwhileMessage, "Recording was deleted before transcription finished.");
    EXPECT_FALSE(store.recording(doomed.id));
    // Saving nothing back also means the deleted meeting's folder does not come back.
    EXPECT_FALSE(QDir(store.folderPath(doomed.id)).exists());

    const Recording next = meeting(QStringLiteral("Next"), twoSecondTone);
    // The manager is free again after the failed job.
    ASSERT_TRUE(outcomeOf(transcribe(next)).value);
    EXPECT_EQ(manager.status(), Status::done(next.id));
}

TEST_F(TranscriptionManagerTest, DeletingTheMeetingStopsItsEngineAtTheNextWindow)
{
    preferences.setTranscriptionSource(TranscriptionSource::localWhisper);
    // 300 windows of 20 ms each is six seconds.
    localEngine->windows = 300;  // six seconds of work
    const Recording doomed = meeting(QStringLiteral("Doomed"), twoSecondTone);
    QObject::connect(&manager, &TranscriptionManager::statusChanged, [&] {
        if (manager.status().kind == Kind::processing && store.recording(doomed.id))
            store.deleteRecording(doomed.id);
    });

    ASSERT_TRUE(outcomeOf(transcribe(doomed)).value);

    // Fewer than 150 windows ran, so the stop landed within about three of those six seconds.
    EXPECT_LT(localEngine->windowsRun, localEngine->windows / 2);
    EXPECT_EQ(manager.status(), Status::failed(doomed.id, TranscriptionManager::deletedMeanwhileMessage));
    EXPECT_FALSE(QDir(store.folderPath(doomed.id)).exists());
}

// A manager that goes, as the program quits, stops the engine it runs, so no
// engine thread keeps the process alive after the windows closed. (The engine
// here never finishes, as nothing resumes a job once the program's event loop
// has ended.)
TEST_F(TranscriptionManagerTest, AManagerThatGoesStopsItsRunningEngine)
{
#if defined(__SANITIZE_ADDRESS__)
    // The job's coroutine frames stay suspended for good, as they do when the
    // program ends: LeakSanitizer is told they are no leak of the program's.
    const __lsan::ScopedDisabler framesLeftSuspended;
#endif
    // An engine that keeps the stop token it was handed and then suspends forever, so the job
    // never finishes.
    struct Endless : TranscriptionEngine {
        std::stop_token given;
        QCoro::Task<bool> isReady() override { co_return true; }
        QCoro::Task<TranscriptionResult> transcribe(QString, std::optional<QString>, TranscriptionProgress,
                                                    std::stop_token stop) override
        {
            given = stop;
            co_await std::suspend_always();
            co_return TranscriptionResult();
        }
    };
    preferences.setTranscriptionSource(TranscriptionSource::localWhisper);
    const auto engine = std::make_shared<Endless>();
    const Recording recording = meeting(QStringLiteral("Quit meanwhile"), twoSecondTone);
    // Made on the heap so the test can destroy it while its job is still running.
    auto* quitting = new TranscriptionManager(http, settings, preferences, &DiarizationService::diarizeOnce,
                                              [engine](LocalWhisperModel) { return engine; },
                                              [] { return std::optional(QStringLiteral("sk-test")); });
    // The job is started with the manager as its context and nothing waits for its result.
    QCoro::connect(quitting->transcribe(recording, store, std::nullopt, std::nullopt), quitting, [] {});
    // A default stop_token has no stop state, so stop_possible turns true only once the engine
    // holds the manager's token; the loop pumps events for up to ten seconds in 10 ms steps.
    for (int waited = 0; waited < 10000 && !engine->given.stop_possible(); waited += 10)
        TestSupport::pump(10);
    ASSERT_TRUE(engine->given.stop_possible()) << "the engine never ran";
    EXPECT_FALSE(engine->given.stop_requested());

    // Destroying the manager while the engine is suspended must request stop through the token it
    // handed out.
    delete quitting;
    EXPECT_TRUE(engine->given.stop_requested());
}

TEST_F(TranscriptionManagerTest, LocalEngineProgressKeepsOneClockAndLandsBeforeTheResult)
{
    preferences.setTranscriptionSource(TranscriptionSource::localWhisper);
    // Two phases without a share and two with one, so both kinds are checked to be passed on.
    localEngine->phases = {
        TranscriptionPhase::processing(std::nullopt, QStringLiteral("Loading local Whisper model…")),
        TranscriptionPhase::processing(std::nullopt, QStringLiteral("Transcribing locally…")),
        TranscriptionPhase::processing(0.5, QStringLiteral("Transcribing locally…")),
        TranscriptionPhase::processing(1.0, QStringLiteral("Done.")),
    };
    // An empty text with a language and no segments.
    localEngine->result = {QString(), QStringLiteral("en"), {}};
    const Recording recording = meeting(QStringLiteral("Local"), twoSecondTone);

    ASSERT_TRUE(outcomeOf(transcribe(recording)).value);

    // One extraction status, one status per phase, then done: six in all.
    ASSERT_EQ(statuses.size(), 6u);
    EXPECT_EQ(statuses[0].kind, Kind::extractingAudio);
    // The first status is extraction, at a share of zero.
    EXPECT_EQ(statuses[0].fraction, 0.0);
    for (size_t i = 1; i <= 4; ++i) {
        // Every processing status keeps the startedAt of the first one, so the processing
        // countdown keeps one clock.
        EXPECT_EQ(statuses[i].startedAt, statuses[1].startedAt);
        // Two seconds of audio still get the five-second minimum.
        EXPECT_EQ(statuses[i].estimatedTotal, 5.0);
        EXPECT_EQ(statuses[i].message, localEngine->phases[i - 1].message);
        // The phase's share, or its absence, becomes the status's real fraction unchanged.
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

// The service names the language ("english"); the meeting keeps its code,
// also when the transcript is too short for the detector to be sure.
TEST_F(TranscriptionManagerTest, TheServicesLanguageNameIsStoredAsItsCode)
{
    const Recording recording = meeting(QStringLiteral("Short"), twoSecondTone);
    server.script("POST", transcriptionsPath, Reply::json(200, R"({"task":"transcribe","language":"english",
        "duration":2.0,"text":"Okay. Sure. Fine.","segments":[{"start":0,"end":2,"text":"Okay. Sure. Fine."}]})"));
    // Captured to show that turning the service's language name into a code prints no override
    // line.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(outcomeOf(transcribe(recording)).value);
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(store.recording(recording.id)->transcriptLanguage, QStringLiteral("en"));
    EXPECT_EQ(printed, std::string());

    // A name Whisper does not know is no language: the transcript's own is detected.
    const Recording unknown = meeting(QStringLiteral("Unknown"), twoSecondTone);
    // A language name that maps to no code, so the language of the transcript text is used
    // instead.
    server.script("POST", transcriptionsPath, Reply::json(200, R"({"language":"klingonese",
        "text":"The quarterly budget review is scheduled for next Tuesday, so please bring your numbers."})"));
    ASSERT_TRUE(outcomeOf(transcribe(unknown)).value);
    EXPECT_EQ(store.recording(unknown.id)->transcriptLanguage, QStringLiteral("en"));
}

TEST_F(TranscriptionManagerTest, TheDetectorOverridesTheEngineOnlyWhenConfident)
{
    preferences.setTranscriptionSource(TranscriptionSource::localWhisper);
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
        // Each case changes only the engine's result; the same shared engine serves every case.
        localEngine->result = c.result;
        const Recording recording = meeting(QString::fromLatin1(c.name), twoSecondTone);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(outcomeOf(transcribe(recording)).value);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(store.recording(recording.id)->transcriptLanguage, c.stored);
        // The one line expected on standard output when the detector overrides the engine's
        // language.
        const std::string line = "[Mirvel.transcribe] engine reported 'en' but CLD2 language detection strongly "
                                 "suggests 'es' over the actual transcript — preferring CLD2.\n";
        EXPECT_EQ(printed, c.printed ? line : std::string());
    }
}

TEST_F(TranscriptionManagerTest, TheLocalEngineIsCachedPerModelAndReleasedOnlyWhenIdle)
{
    preferences.setTranscriptionSource(TranscriptionSource::localWhisper);
    localEngine->result = {QStringLiteral("Hello."), QStringLiteral("en"), {}};
    const Recording recording = meeting(QStringLiteral("Local"), twoSecondTone);
    // Each run requires the job to reach its end; the source may be overridden per call.
    const auto run = [&](std::optional<TranscriptionSource> source = std::nullopt) {
        ASSERT_TRUE(outcomeOf(transcribe(recording, source)).value);
    };

    run();
    run();
    // Two runs of the same model asked the factory only once.
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(localEngine->runs, 2);
    // A cloud job, by override, leaves the cached engine alone.
    run(TranscriptionSource::openAIAPI);
    // The cloud job did not ask for a local engine.
    EXPECT_EQ(made.size(), 1u);
    preferences.setLocalWhisperModel(LocalWhisperModel::base);
    run();
    // Changing the model asks the factory again, for the new model.
    EXPECT_EQ(made, (std::vector{LocalWhisperModel::tiny, LocalWhisperModel::base}));

    // Memory pressure while the engine works releases nothing.
    testing::internal::CaptureStdout();
    // Memory pressure arrives while the engine is working.
    localEngine->whileRunning = [this] { manager.handleMemoryPressure(); };
    run();
    localEngine->whileRunning = {};
    // Nothing printed, nothing released, and the factory was not asked again.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(made.size(), 2u);
    // Once idle it releases the engine, saying so once; the next job makes a new one.
    testing::internal::CaptureStdout();
    manager.handleMemoryPressure();
    manager.handleMemoryPressure();
    const std::string printed = testing::internal::GetCapturedStdout();
    // Two calls print one line: the second finds no engine left to release.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_TRUE(printed.starts_with("[Mirvel.whisper] ")) << printed;
    run();
    // After the release the next job asks the factory for a new engine.
    EXPECT_EQ(made.size(), 3u);
}

TEST_F(TranscriptionManagerTest, LocalSourceThatCannotRunSaysWhy)
{
    preferences.setTranscriptionSource(TranscriptionSource::localWhisper);
    preferences.setLocalWhisperModel(LocalWhisperModel::base);
    localEngine->ready = false;
    const Recording recording = meeting(QStringLiteral("Not ready"), twoSecondTone);
    ASSERT_TRUE(outcomeOf(transcribe(recording)).value);
    EXPECT_EQ(manager.status(),
              Status::failed(recording.id, "Local Whisper model isn't downloaded yet. Open Settings → Transcription to "
                                           "download it (one-time, ~290 MB)."));
    // A source that isn't ready is refused before transcribe is ever called.
    EXPECT_EQ(localEngine->runs, 0);
    // A setting value that names no model: the message for the model it resolves to quotes ~1.6
    // GB.
    settings.setString(Setting::localWhisperModel.key, QStringLiteral("nonsense"));
    EXPECT_TRUE(LocalWhisperEngine::notDownloadedText(preferences.localWhisperModel()).endsWith("(one-time, ~1.6 GB)."));

    // A build without an on-device engine says the engine is not available.
    TranscriptionManager withoutLocal(http, settings, preferences, &DiarizationService::diarizeOnce, {},
                                      [] { return std::optional<QString>(); });
    settings.setString(Setting::localWhisperModel.key, QStringLiteral("something else"));
    ASSERT_TRUE(outcomeOf(withoutLocal.transcribe(recording, store, std::nullopt, std::nullopt)).value);
    EXPECT_EQ(withoutLocal.status(),
              Status::failed(recording.id, "Transcription engine Local Whisper (Large v3 Turbo) is not available."));
}
