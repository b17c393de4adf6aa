// Stop hands the finished recording to the transcription, which uploads it to
// the (fake) OpenAI service and stores the reply in the meeting's metadata.json.
#include "support/AppTestSupport.h"

#include "capture/CaptureManager.h"
#include "followup/PostRecordingFollowUp.h"
#include "languagemodels/MapReduceProgress.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "notes/NotesManager.h"
#include "platform/HttpClient.h"
#include "platform/ServiceHosts.h"
#include "platform/SystemLanguageModel.h"
#include "support/FakeApiServer.h"
#include "support/MemoryKeyring.h"
#include "support/PrivateSettingsStore.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"
#include "transcription/TranscriptionManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

// Each part is real except the transcription service: capture records system audio into the store,
// and the follow-up must carry the finished file through transcription to the metadata on disk.
TEST(PostRecordingFollowUpTest, StopTranscribesTheRecordingThroughTheConfiguredService)
{
    FakeApiServer server;
    PrivateSettingsStore settings;
    // Storing the fake server's base URL under the OpenAI host setting sends the transcription
    // upload to the fake server.
    settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::openAI), server.baseUrl());
    // The reply gives a language, the full text and two segments, and the metadata checks at the
    // end compare against each of these.
    server.script("POST", "/v1/audio/transcriptions", FakeApiServer::Reply::json(200, R"({"language":"en",
        "text":"Welcome everyone to the weekly planning meeting, let us start with the budget.",
        "segments":[{"start":0.0,"end":2.0,"text":"Welcome everyone to the weekly planning meeting,"},
                    {"start":2.0,"end":3.5,"text":"let us start with the budget."}]})"));
    RecordingStore store{TestSupport::folders()};
    ModelPreferences preferences{settings};
    const std::unique_ptr<SystemLanguageModel> systemModel = SystemLanguageModel::ofThisSystem();
    CaptureManager capture{preferences, CaptureDevices::system()};
    HttpClient http;
    MapReduceProgress mapReduceProgress;
    MemoryKeyring keyring;
    KeyStore keys(keyring);
    NotesManager notes{NotesEngines{http, settings, keys, preferences, *systemModel, mapReduceProgress}};
    // The last argument supplies the key "sk-live", and the one request the server receives must
    // carry it as "Bearer sk-live".
    TranscriptionManager transcription(http, settings, preferences, {}, {},
                                       [] { return std::optional(QStringLiteral("sk-live")); });

    // The start is a coroutine; waitFor blocks until it finishes, so isRecording and lastError
    // show its result.
    auto starting = capture.start(store, true, AudioSource::systemOnly, std::nullopt, QStringLiteral("Planning"),
                                  std::nullopt);
    QCoro::waitFor(starting);
    // On failure, the capture's last error is printed, so a machine without usable system audio
    // reports why.
    ASSERT_TRUE(capture.isRecording()) << capture.lastError().value_or(QString()).toStdString();
    const Recording live = *capture.currentRecording();
    // Waits up to 10000 ms for bytes in the media file, then pumps 1000 ms more, so there is real
    // audio to stop and upload.
    ASSERT_TRUE(AppTest::waitUntil([&] { return QFileInfo(store.mediaPath(live)).size() > 0; }, 10000));
    TestSupport::pump(1000);

    // Awaited to the end, so the status, the recorded request and the metadata file below all
    // reflect the finished job.
    QCoro::waitFor(runPostRecordingFollowUp(capture, store, transcription, notes, preferences));

    EXPECT_EQ(transcription.status(), TranscriptionManager::Status::done(live.id));
    // Exactly one request: the upload was neither skipped nor repeated, and the header check can
    // safely read index 0.
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer sk-live");
    QFile metadata(store.folderPath(live.id) + QStringLiteral("/metadata.json"));
    ASSERT_TRUE(metadata.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(metadata.readAll()).object();
    EXPECT_EQ(stored.value("transcript").toString(),
              "Welcome everyone to the weekly planning meeting, let us start with the budget.");
    EXPECT_EQ(stored.value("transcriptLanguage").toString(), "en");
    EXPECT_EQ(stored.value("transcriptSource").toString(), "openAIAPI");
    EXPECT_EQ(stored.value("segments").toArray().size(), 2);
    // Nothing of the job stays beside the record and the media.
    EXPECT_EQ(QDir(store.folderPath(live.id)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"metadata.json", live.mediaFileName()}));
}
