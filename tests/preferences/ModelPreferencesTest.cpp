#include "library/ModelPreferences.h"

#include "platform/SettingsStore.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {
const QStringList allKeys = {"modelTier", "transcriptionSource", "localWhisperModel", "audioSource", "recordScreen",
    "recordingQuality", "diarizationEnabled", "speakerAutoIdentify", "recordDisplayChoice", "notesEngine",
    "notesTemplate", "notesLanguageOverride", "autoGenerateNotes"};

class ModelPreferencesTest : public ::testing::Test {
protected:
    QString path() const { return folder.path() + QStringLiteral("/settings.json"); }

    QTemporaryDir folder{TestSupport::temporaryRoot() + QStringLiteral("/preferences-XXXXXX")};
    SettingsStore store{path()};
    ModelPreferences preferences{store};
};
}

TEST_F(ModelPreferencesTest, AFreshStoreReadsTheDefaultsAndWritesNothing)
{
    EXPECT_EQ(preferences.modelTier(), ModelTier::balanced);
    EXPECT_EQ(preferences.transcriptionSource(), TranscriptionSource::openAIAPI);
    EXPECT_EQ(preferences.localWhisperModel(), LocalWhisperModel::largeV3Turbo);
    EXPECT_EQ(preferences.audioSource(), AudioSource::both);
    EXPECT_TRUE(preferences.recordScreen());
    EXPECT_EQ(preferences.recordingQuality(), RecordingQuality::standard);
    EXPECT_FALSE(preferences.diarizationEnabled());
    EXPECT_TRUE(preferences.speakerAutoIdentify());
    EXPECT_EQ(preferences.recordDisplayChoice(), RecordDisplayChoice::active());
    EXPECT_EQ(preferences.notesEngine(), NotesEngine::automatic);
    EXPECT_EQ(preferences.notesTemplate(), NotesTemplate::briefing);
    EXPECT_EQ(preferences.notesLanguageOverride(), NotesLanguageOverride::automatic);
    EXPECT_FALSE(preferences.autoGenerateNotes());

    // No local model was chosen while the default applies.
    EXPECT_EQ(preferences.chosenLocalWhisperModel(), std::nullopt);
    EXPECT_TRUE(preferences.screenCastRestoreToken().isEmpty());
    EXPECT_TRUE(preferences.screenCastScreenSize().isEmpty());

    for (const QString& key : allKeys)
        EXPECT_FALSE(store.contains(key)) << key.toStdString();
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(ModelPreferencesTest, AStoredValueThatNamesNoCaseReadsAsTheDefaultsCase)
{
    TestSupport::writeFile(path(), R"({
        "modelTier": "Balanced",
        "transcriptionSource": "local",
        "localWhisperModel": "tiny",
        "audioSource": "",
        "recordScreen": "false",
        "recordingQuality": "HIGH",
        "diarizationEnabled": 1,
        "speakerAutoIdentify": null,
        "recordDisplayChoice": "main",
        "notesEngine": "mlxQwen3_8B",
        "notesTemplate": "General notes",
        "notesLanguageOverride": "Spanish",
        "autoGenerateNotes": "true"
    })");
    SettingsStore reloaded(path());
    const ModelPreferences stored(reloaded);

    EXPECT_EQ(stored.modelTier(), ModelTier::balanced);
    EXPECT_EQ(stored.transcriptionSource(), TranscriptionSource::openAIAPI);
    EXPECT_EQ(stored.localWhisperModel(), LocalWhisperModel::largeV3Turbo);
    EXPECT_EQ(stored.audioSource(), AudioSource::both);
    EXPECT_TRUE(stored.recordScreen());
    EXPECT_EQ(stored.recordingQuality(), RecordingQuality::standard);
    EXPECT_FALSE(stored.diarizationEnabled());
    EXPECT_TRUE(stored.speakerAutoIdentify());
    EXPECT_EQ(stored.recordDisplayChoice(), RecordDisplayChoice::active());
    EXPECT_EQ(stored.notesEngine(), NotesEngine::automatic);
    EXPECT_EQ(stored.notesTemplate(), NotesTemplate::briefing);
    EXPECT_EQ(stored.notesLanguageOverride(), NotesLanguageOverride::automatic);
    EXPECT_FALSE(stored.autoGenerateNotes());

    EXPECT_EQ(stored.chosenLocalWhisperModel(), std::nullopt);

    // The store keeps the text as written; only the typed view falls back.
    EXPECT_EQ(reloaded.stringValue(QStringLiteral("notesEngine")), QStringLiteral("mlxQwen3_8B"));
}

TEST_F(ModelPreferencesTest, ReadsStoredCasesAndDisplayIds)
{
    store.setString(QStringLiteral("recordDisplayChoice"), QStringLiteral("2"));
    store.setString(QStringLiteral("notesEngine"), QStringLiteral("mlxQwen3-8B"));
    store.setString(QStringLiteral("localWhisperModel"), QStringLiteral("openai_whisper-small"));
    store.setBool(QStringLiteral("recordScreen"), false);
    EXPECT_EQ(preferences.recordDisplayChoice(), RecordDisplayChoice::specific(2));
    EXPECT_EQ(preferences.notesEngine(), NotesEngine::mlxQwen3_8B);
    EXPECT_EQ(preferences.localWhisperModel(), LocalWhisperModel::small);
    EXPECT_EQ(preferences.chosenLocalWhisperModel(), LocalWhisperModel::small);
    EXPECT_FALSE(preferences.recordScreen());
}

// Each typed setter stores under its own key and then announces once; an
// observer that re-reads on the announcement already sees the new value.
TEST_F(ModelPreferencesTest, TypedSettersStoreTheRawValueThenAnnounceOnce)
{
    const struct {
        const char* key;
        std::function<void(ModelPreferences&)> set;
        QJsonValue stored;
        std::function<bool(const ModelPreferences&)> readsBack;
    } cases[] = {
        {"modelTier", [](auto& p) { p.setModelTier(ModelTier::premium); }, "premium",
            [](const auto& p) { return p.modelTier() == ModelTier::premium; }},
        {"transcriptionSource", [](auto& p) { p.setTranscriptionSource(TranscriptionSource::localWhisper); },
            "localWhisper", [](const auto& p) { return p.transcriptionSource() == TranscriptionSource::localWhisper; }},
        {"localWhisperModel", [](auto& p) { p.setLocalWhisperModel(LocalWhisperModel::tiny); }, "openai_whisper-tiny",
            [](const auto& p) { return p.localWhisperModel() == LocalWhisperModel::tiny; }},
        {"audioSource", [](auto& p) { p.setAudioSource(AudioSource::microphoneOnly); }, "microphoneOnly",
            [](const auto& p) { return p.audioSource() == AudioSource::microphoneOnly; }},
        {"recordScreen", [](auto& p) { p.setRecordScreen(false); }, false,
            [](const auto& p) { return !p.recordScreen(); }},
        {"recordingQuality", [](auto& p) { p.setRecordingQuality(RecordingQuality::high); }, "high",
            [](const auto& p) { return p.recordingQuality() == RecordingQuality::high; }},
        {"diarizationEnabled", [](auto& p) { p.setDiarizationEnabled(true); }, true,
            [](const auto& p) { return p.diarizationEnabled(); }},
        {"speakerAutoIdentify", [](auto& p) { p.setSpeakerAutoIdentify(false); }, false,
            [](const auto& p) { return !p.speakerAutoIdentify(); }},
        {"recordDisplayChoice", [](auto& p) { p.setRecordDisplayChoice(RecordDisplayChoice::specific(0)); }, "0",
            [](const auto& p) { return p.recordDisplayChoice() == RecordDisplayChoice::specific(0); }},
        {"notesEngine", [](auto& p) { p.setNotesEngine(NotesEngine::mlxQwen3_4B); }, "mlxQwen3-4B",
            [](const auto& p) { return p.notesEngine() == NotesEngine::mlxQwen3_4B; }},
        {"notesTemplate", [](auto& p) { p.setNotesTemplate(NotesTemplate::keyTakeaways); }, "keyTakeaways",
            [](const auto& p) { return p.notesTemplate() == NotesTemplate::keyTakeaways; }},
        {"notesLanguageOverride", [](auto& p) { p.setNotesLanguageOverride(NotesLanguageOverride::german); }, "german",
            [](const auto& p) { return p.notesLanguageOverride() == NotesLanguageOverride::german; }},
        {"autoGenerateNotes", [](auto& p) { p.setAutoGenerateNotes(true); }, true,
            [](const auto& p) { return p.autoGenerateNotes(); }},
    };
    ASSERT_EQ(std::size(cases), static_cast<size_t>(allKeys.size()));
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.key);
        const QString key = QString::fromLatin1(entry.key);
        int announcements = 0;
        bool newValueSeen = false;
        const QMetaObject::Connection connection = QObject::connect(&preferences, &ModelPreferences::changed, [&] {
            ++announcements;
            newValueSeen = entry.readsBack(preferences);
        });
        entry.set(preferences);
        QObject::disconnect(connection);

        EXPECT_EQ(announcements, 1);
        EXPECT_TRUE(newValueSeen);
        EXPECT_EQ(QJsonDocument::fromJson(TestSupport::readFile(path())).object().value(key), entry.stored);
    }
}

// Nothing is cached: what another object writes into the store reads at once.
TEST_F(ModelPreferencesTest, ReadsTheStoreAtEveryCall)
{
    ModelPreferences other{store};
    other.setNotesTemplate(NotesTemplate::keyTakeaways);
    EXPECT_EQ(preferences.notesTemplate(), NotesTemplate::keyTakeaways);
    store.setString(QStringLiteral("recordingQuality"), QStringLiteral("low"));
    EXPECT_EQ(preferences.recordingQuality(), RecordingQuality::low);
    store.setString(QStringLiteral("notesLanguageOverride"), QStringLiteral("italian"));
    EXPECT_EQ(preferences.notesLanguageOverride(), NotesLanguageOverride::italian);
    store.remove(QStringLiteral("notesLanguageOverride"));
    EXPECT_EQ(preferences.notesLanguageOverride(), NotesLanguageOverride::automatic);
}
