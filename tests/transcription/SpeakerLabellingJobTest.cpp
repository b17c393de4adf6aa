/*
 * Runs the full transcription job through TranscriptionManager with a scripted transcription
 * engine, diarizeOnce on a generated two-voice recording and a scripted chat server. It checks
 * that turns get speaker labels, that the labels are named and saved with participants, and what
 * happens when naming is refused or the audio is unreadable. SetUp turns on local transcription,
 * diarization, automatic naming and the cloud notes engine, stores a key, and builds one
 * unlabelled segment per reference turn so labels can be compared turn by turn. Status changes are
 * collected in messages: the text while processing, the numeric kind otherwise. TearDown clears
 * the keys and diarization.
 */
#include "transcription/TranscriptionManager.h"

#include "ConversationGenerator.h"
#include "languagemodels/ChatEngineResolver.h"
#include "library/ModelPreferences.h"
#include "library/Recording.h"
#include "library/RecordingStore.h"
#include "platform/HttpClient.h"
#include "platform/SystemLanguageModel.h"
#include "support/CloudServiceFixture.h"
#include "support/MediaInspection.h"
#include "support/TaskOutcome.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {
using Kind = TranscriptionManager::Status::Kind;

// Gives the transcript the test sets, one segment per turn; runs a hook before answering.
struct TurnsEngine : TranscriptionEngine {
    QList<TranscriptSegment> segments;
    std::function<void()> whileRunning;
    // The audio file the last run was given.
    QString audio;
    QCoro::Task<bool> isReady() override { co_return true; }
    // Language, progress and the stop token are ignored; the segments come back exactly as the
    // test set them.
    QCoro::Task<TranscriptionResult> transcribe(QString audioPath, std::optional<QString>, TranscriptionProgress,
                                                std::stop_token) override
    {
        // The path is kept so a hook can overwrite that very file mid-run.
        audio = audioPath;
        if (whileRunning)
            whileRunning();
        co_return TranscriptionResult{QStringLiteral("We met today."), QStringLiteral("en"), segments};
    }
};

class SpeakerLabellingJobTest : public ::testing::Test, protected CloudServiceFixture {
protected:
    void SetUp() override
    {
        preferences.setTranscriptionSource(TranscriptionSource::localWhisper);
        preferences.setDiarizationEnabled(true);
        preferences.setSpeakerAutoIdentify(true);
        preferences.setNotesEngine(NotesEngine::cloud);
        // Only the first key slot is filled; TearDown clears both.
        storeKeys(QStringLiteral("sk-ant"), std::nullopt);
        conversation = conversation::generate(conversation::Case::twoAlternating, 7);
        // Each segment takes its reference turn's timing and no label, so every label must come
        // from diarization.
        for (const auto& turn : conversation.reference)
            engine->segments.append({.text = QStringLiteral("Some words."), .start = turn.start, .end = turn.end, .speakerId = std::nullopt});
        // Processing updates are recorded by their message, every other status by its kind number,
        // so tests can search for step texts.
        QObject::connect(&manager, &TranscriptionManager::statusChanged, [this] {
            if (manager.status().kind == Kind::processing)
                messages.append(manager.status().message);
            else
                messages.append(QString::number(int(manager.status().kind)));
        });
    }
    void TearDown() override
    {
        storeKeys(std::nullopt, std::nullopt);
        preferences.setDiarizationEnabled(false);
    }

    Recording meeting()
    {
        const QString wav = QDir(TestSupport::temporaryRoot()).filePath(QStringLiteral("two-voices.wav"));
        conversation::writeWav(wav.toStdString(), conversation.samples);
        Recording recording;
        recording.id = QUuid::createUuid();
        recording.title = QStringLiteral("Planning");
        recording.startedAt = QDateTime::currentDateTimeUtc();
        recording.mediaFilename = QStringLiteral("recording.m4a");
        // The lower-case "bob" lets the naming test check that participants merge
        // case-insensitively.
        recording.participants = QStringList{QStringLiteral("bob")};
        store.save(recording);
        // The generated WAV is encoded to AAC at the store's media path, so the job reads the
        // recording as a real media file.
        MediaInspection::makeMedia(store.mediaPath(recording), {"-i", wav, "-c:a", "aac"});
        return *store.recording(recording.id);
    }
    QList<std::optional<QString>> speakersOf(const QUuid& id) const
    {
        QList<std::optional<QString>> speakers;
        // A recording without segments yields an empty list.
        for (const TranscriptSegment& segment : store.recording(id)->segments.value_or(QList<TranscriptSegment>()))
            speakers.append(segment.speakerId);
        return speakers;
    }
    void transcribe(const QUuid& id)
    {
        // ASSERT inside a void helper only returns from the helper; the calling test continues
        // after a failure.
        ASSERT_TRUE(outcomeOf(manager.transcribe(*store.recording(id), store, std::nullopt, std::nullopt)).value);
        ASSERT_EQ(manager.status().kind, Kind::done) << manager.status().message.toStdString();
    }

    conversation::Conversation conversation;
    RecordingStore store{TestSupport::folders()};
    HttpClient http;
    ModelPreferences preferences{settings};
    const std::unique_ptr<SystemLanguageModel> systemModel = SystemLanguageModel::ofThisSystem();
    std::shared_ptr<TurnsEngine> engine = std::make_shared<TurnsEngine>();
    // Members are built in declaration order, so the engine, preferences and systemModel exist
    // before manager. Every local model choice yields the same TurnsEngine, and each chat request
    // builds a provider from the current keys and preferences.
    TranscriptionManager manager{
        http, settings, preferences, &DiarizationService::diarizeOnce, [this](LocalWhisperModel) { return engine; },
        OpenAITranscriptionEngine::storedKey(keys),
        [this] { return makeChatProvider(ChatEngines{http, settings, keys, preferences, *systemModel}); }};
    QStringList messages;
};
}

TEST_F(SpeakerLabellingJobTest, ConversationIsLabelledNamedAndLabelledAlikeTwice)
{
    // One scripted reply naming both speakers, wrapped as the text content of a messages response.
    server.script("POST", "/v1/messages",
                  FakeApiServer::Reply::json(200, R"({"content":[{"type":"text","text":"{\"speakers\": [)"
                                                  R"({\"id\": \"Speaker 1\", \"name\": \"Elena Ruiz\", \"confidence\": 0.92}, )"
                                                  R"({\"id\": \"Speaker 2\", \"name\": \"Bob\", \"confidence\": 0.9}]}"}]})"));
    const Recording recording = meeting();
    transcribe(recording.id);

    const QList<std::optional<QString>> first = speakersOf(recording.id);
    ASSERT_EQ(first.size(), qsizetype(conversation.reference.size()));
    for (qsizetype i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i], conversation.reference[std::size_t(i)].speaker == 0 ? "Speaker 1" : "Speaker 2") << i;
    const Recording saved = *store.recording(recording.id);
    EXPECT_EQ(saved.speakerNames, (SpeakerNames{{"Speaker 1", "Elena Ruiz"}, {"Speaker 2", "Bob"}}));
    // "Bob" is already a participant, as "bob".
    EXPECT_EQ(saved.participants, (QStringList{"bob", "Elena Ruiz"}));
    EXPECT_TRUE(messages.contains("Identifying speakers…"));
    EXPECT_TRUE(messages.contains("Matching speaker names…"));
    // Exactly one naming request was made in the first run.
    EXPECT_EQ(server.requests().size(), 1u);

    // Both speakers are named now: the second run labels alike and asks nobody.
    transcribe(recording.id);
    EXPECT_EQ(speakersOf(recording.id), first);
    // No new request: with every label named, the second run skips the naming step.
    EXPECT_EQ(server.requests().size(), 1u);
}

// A service that refuses the naming costs only the names: the labelled
// transcript is saved, the reason is kept for the meeting's transcript and
// logged once, and the next job that names its speakers clears it.
TEST_F(SpeakerLabellingJobTest, ARefusedNamingIsKeptForTheMeetingAndLoggedOnce)
{
    // Replies are consumed in order: the first job gets the 401, the second job gets the names.
    server.script("POST", "/v1/messages",
                  FakeApiServer::Reply::json(401, R"({"type":"error","error":{"type":"authentication_error",)"
                                                  R"("message":"invalid x-api-key"}})"));
    server.script("POST", "/v1/messages",
                  FakeApiServer::Reply::json(200, R"({"content":[{"type":"text","text":"{\"speakers\": [)"
                                                  R"({\"id\": \"Speaker 1\", \"name\": \"Elena Ruiz\", \"confidence\": 0.92}]}"}]})"));
    const Recording recording = meeting();
    const QByteArray log = TestSupport::capturedStandardOutput([&] { transcribe(recording.id); });

    const QString reason = QStringLiteral("Anthropic API error (HTTP 401): invalid x-api-key. Check the API key in "
                                          "Settings → Engines & Keys.");
    // The reason is the chat provider's formatted error, kept by the manager per recording id.
    EXPECT_EQ(manager.speakerNamingFailure(recording.id), reason);
    EXPECT_EQ(log.count("[Mirvel.speakerID] naming failed, the speakers stay unnamed: " + reason.toUtf8() + "\n"), 1)
        << log.toStdString();
    // The labels are still saved even though naming failed, and the recording keeps no speaker
    // names.
    EXPECT_TRUE(speakersOf(recording.id).contains(QStringLiteral("Speaker 1")));
    EXPECT_FALSE(store.recording(recording.id)->speakerNames);
    // An unknown recording id has no stored failure.
    EXPECT_FALSE(manager.speakerNamingFailure(QUuid::createUuid()));

    transcribe(recording.id);
    EXPECT_FALSE(manager.speakerNamingFailure(recording.id));
    EXPECT_EQ(store.recording(recording.id)->speakerNames, (SpeakerNames{{"Speaker 1", "Elena Ruiz"}}));
}

TEST_F(SpeakerLabellingJobTest, UnreadableAudioKeepsTheTranscriptUnlabelled)
{
    const Recording recording = meeting();
    // The engine has read the audio; diarization then finds it damaged.
    engine->whileRunning = [&] {
        // Truncating the file the engine was given makes diarization fail after transcription has
        // succeeded.
        QFile audio(engine->audio);
        ASSERT_TRUE(audio.open(QIODevice::WriteOnly | QIODevice::Truncate));
        audio.write("not audio");
    };
    transcribe(recording.id);

    // Every segment stays unlabelled, yet the job still ends done with the transcript saved.
    EXPECT_EQ(speakersOf(recording.id), QList<std::optional<QString>>(engine->segments.size(), std::nullopt));
    EXPECT_EQ(store.recording(recording.id)->transcript, "We met today.");
    // Name matching never starts and no chat request is made.
    EXPECT_FALSE(messages.contains("Matching speaker names…"));
    EXPECT_TRUE(server.requests().empty());
}

TEST(SpeakerNameMerge, ExistingNamesWinAndParticipantsStayUnique)
{
    const struct {
        const char* name;
        std::optional<SpeakerNames> existing;
        std::optional<QStringList> participants;
        SpeakerNames found;
        SpeakerNames names;
        std::optional<QStringList> expectedParticipants;
    } cases[] = {
        {"names differing in case join once", std::nullopt, std::nullopt,
         {{"Speaker 1", "Ana"}, {"Speaker 2", "ANA"}}, {{"Speaker 1", "Ana"}, {"Speaker 2", "ANA"}}, QStringList{"Ana"}},
        {"a held name wins, the found one still joins", SpeakerNames{{"Speaker 1", "Marta"}}, QStringList{"Marta"},
         {{"Speaker 1", "Lucia"}}, {{"Speaker 1", "Marta"}}, QStringList{"Marta", "Lucia"}},
        {"an empty held name is replaced", SpeakerNames{{"Speaker 1", ""}}, std::nullopt,
         {{"Speaker 1", "Lucia"}}, {{"Speaker 1", "Lucia"}}, QStringList{"Lucia"}},
        {"nothing found keeps no participants", std::nullopt, QStringList{}, {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording recording;
        recording.speakerNames = c.existing;
        recording.participants = c.participants;
        // The same merge rules as mergeIdentifiedNames, applied to a Recording's optional fields.
        TranscriptionManager::mergeSpeakerNames(recording, c.found);
        // Comparing the optional with a value also requires it to be set: even with nothing found,
        // speakerNames becomes an empty map.
        EXPECT_EQ(recording.speakerNames, c.names);
        // In the last case an empty participant list with nothing to add ends up unset.
        EXPECT_EQ(recording.participants, c.expectedParticipants);
    }
}
