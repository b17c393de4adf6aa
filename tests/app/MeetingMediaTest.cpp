// A meeting's media file may bear any name, that of the audio the program
// extracts to transcribe it ("audio.m4a") included: the real program
// transcribes such a meeting on either source, to a transcript or to a
// failure, and the file keeps its bytes.
#include "support/AppTestSupport.h"

#include "app/MirvelApp.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "platform/ServiceHosts.h"
#include "support/FakeApiServer.h"
#include "support/MediaInspection.h"
#include "support/MemoryKeyring.h"
#include "support/PrivateSettingsStore.h"
#include "support/TaskOutcome.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"
#include "transcription/TranscriptionManager.h"
#include "transcription/WhisperModelManager.h"
#include "views/onboarding/OnboardingView.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using Kind = TranscriptionManager::Status::Kind;
using Reply = FakeApiServer::Reply;

// The same media name is tried in three cases: a cloud reply, a cloud failure and the local model.
TEST(MeetingMediaTest, MediaNamedAsTheExtractedAudioKeepsItsBytesThroughTranscription)
{
    FakeApiServer server;
    PrivateSettingsStore settings;
    settings.setBool(OnboardingView::completedKey, true);
    // The OpenAI service's host is pointed at the fake server, and a key is placed in the keyring
    // so the cloud source can run.
    settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::openAI), server.baseUrl());
    MemoryKeyring keyring;
    keyring.write(KeyStore::openAIAccount, "sk-test");
    // The random tiny model the Whisper engine tests write, installed as a download would.
    const QString model = WhisperModelManager::modelFolderIn(TestSupport::folders()) + QStringLiteral("/openai_whisper-tiny");
    QDir().mkpath(model);
    // The fixture's model files are copied into the folder the manager checks, so the tiny model
    // counts as installed.
    for (const QFileInfo& file : QDir(QStringLiteral(WHISPER_FIXTURES "/tiny-f32")).entryInfoList(QDir::Files))
        ASSERT_TRUE(QFile::copy(file.filePath(), model + u'/' + file.fileName()));

    const struct {
        const char* name;
        TranscriptionSource source;
        std::optional<Reply> reply;
        Kind outcome;
    } cases[] = {
        {"cloud, transcribed", TranscriptionSource::openAIAPI,
         Reply::json(200, R"({"text":"A tone.","language":"english"})"), Kind::done},
        {"cloud, refused", TranscriptionSource::openAIAPI,
         Reply::json(500, R"({"error":{"message":"The server had an error."}})"), Kind::failed},
        {"local, transcribed", TranscriptionSource::localWhisper, std::nullopt, Kind::done},
    };
    // The service answers the cloud cases in their order.
    for (const auto& c : cases) {
        if (c.reply)
            server.script("POST", "/v1/audio/transcriptions", *c.reply);
    }
    std::vector<Recording> meetings;
    {
        RecordingStore earlier{TestSupport::folders()};
        for (const auto& c : cases) {
            Recording meeting = AppTest::meeting(QString::fromLatin1(c.name), QDateTime::currentDateTimeUtc().addDays(-1), 2);
            // Each meeting's media bears the name the program gives its extracted audio.
            meeting.mediaFilename = QStringLiteral("audio.m4a");
            earlier.save(meeting);
            // A two-second 440 Hz sine, encoded as AAC through lavfi, gives each case real audio
            // to transcribe.
            MediaInspection::makeMedia(earlier.mediaPath(meeting),
                                       {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac"});
            meetings.push_back(meeting);
        }
    }

    MirvelApp app(settings, keyring, TestSupport::folders());
    app.show();
    // The library loads asynchronously, so all three meetings must be listed before the local
    // model is chosen and transcription starts.
    ASSERT_TRUE(AppTest::waitUntil([&] { return app.recordings().recordings().size() == qsizetype(meetings.size()); }));
    app.preferences().setLocalWhisperModel(LocalWhisperModel::tiny);
    RecordingStore& store = app.recordings();
    for (std::size_t i = 0; i < meetings.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const QString media = store.mediaPath(meetings[i]);
        const QByteArray bytes = TestSupport::readFile(media);
        const std::size_t requestsBefore = server.requestCount();

        // The task's outcome must be true even in the refused case. Whether it ended done or
        // failed shows in the status checked next.
        ASSERT_TRUE(outcomeOf(app.transcription().transcribe(*store.recording(meetings[i].id), store, std::nullopt,
                                                             c.source))
                        .value);

        EXPECT_EQ(app.transcription().status().kind, c.outcome) << app.transcription().status().message.toStdString();
        EXPECT_EQ(TestSupport::readFile(media), bytes);
        // Hidden entries included, the folder holds only the media and the metadata. No job folder
        // or extracted audio is left behind.
        EXPECT_EQ(QDir(store.folderPath(meetings[i].id)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"audio.m4a", "metadata.json"}));
        // Only the cloud cases add exactly one request to the server's count.
        EXPECT_EQ(server.requestCount(), requestsBefore + (c.reply ? 1 : 0));
        // Called after each case so that a failure left by one case is dismissed before the next
        // starts.
        app.transcription().dismissError();
    }
}
