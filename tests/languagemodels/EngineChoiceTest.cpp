/*
 * Checks that notes, refinement, chat and speaker naming all take their engine from the same
 * inputs: the stored notes-engine setting, the two stored API keys and the Qwen3 variants on disk.
 * The fixture scripts both cloud chat endpoints, and DownloadedModels scripts both local variants,
 * so that each engine names Speaker 1 differently. The name that speaker identification returns
 * therefore shows which engine it reached. Each table row writes the setting, tier and keys, then
 * builds fresh NotesEngines and ChatEngines over a new DownloadedModels. It then compares provider
 * names, chat label, chat error and identified name with the row.
 */
#include "library/ModelPreferences.h"
#include "support/CloudServiceFixture.h"

#include "languagemodels/ChatEngineResolver.h"
#include "languagemodels/LocalNotesModels.h"
#include "languagemodels/MLXModelManager.h"
#include "languagemodels/MLXNotesService.h"
#include "languagemodels/MapReduceProgress.h"
#include "languagemodels/NotesEngineSelection.h"
#include "languagemodels/NotesProviderError.h"
#include "languagemodels/OnDeviceChatServices.h"
#include "library/Recording.h"
#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "platform/SystemLanguageModel.h"
#include "support/TestFolders.h"
#include "transcription/SpeakerIdentificationService.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <set>

namespace {

// Names Speaker 1 after the engine that answers, so the name tells which
// engine speaker naming asked.
QByteArray namingReply(const char* name)
{
    // Builds the JSON body that speaker identification parses: one entry mapping the id "Speaker
    // 1" to the given name at confidence 0.9. The name is spliced in without escaping, so it must
    // not contain quotes or backslashes.
    return QByteArray(R"({"speakers": [{"id": "Speaker 1", "name": ")") + name + R"(", "confidence": 0.9}]})";
}

// Ignores its transcript, history and question. It always answers with the naming reply for its
// own name and labels itself with that same name.
class NamingChat : public ChatProvider {
public:
    explicit NamingChat(const char* name) : m_name(name) {}
    QCoro::Task<QString> answer(QString, QList<ChatMessage>, QString) override
    {
        co_return QString::fromUtf8(namingReply(m_name));
    }
    QString label() const override { return QString::fromUtf8(m_name); }

private:
    // Points at the caller's string rather than a copy; every caller here passes a string literal,
    // which outlives the object.
    const char* m_name;
};

// The local Qwen3 models as notes and chat see them, with the given ones on disk.
class DownloadedModels : public LocalNotesModels, public LocalChatModels {
public:
    // Holds the manager by reference, so the manager must outlive this object; the on-disk set is
    // taken by value and moved in.
    DownloadedModels(MLXModelManager& manager, std::set<MLXQwenVariant> onDisk)
        : m_manager(manager), m_onDisk(std::move(onDisk)) {}
    // Answers only from the set handed in, never from the files the manager could find, so each
    // row fully controls which variants count as present.
    bool isDownloaded(MLXQwenVariant variant) override { return m_onDisk.contains(variant); }
    std::unique_ptr<NotesEngineService> makeService(MLXQwenVariant variant) override
    {
        // Notes get the real MLX-backed service, so the local provider names in the table come
        // from MLXNotesService itself.
        return std::make_unique<MLXNotesService>(m_manager, variant);
    }
    std::unique_ptr<ChatProvider> makeChatService(MLXQwenVariant variant) override
    {
        // The 4B variant answers with one name and every other variant with another, so the
        // identified name tells which local variant chat used.
        return std::make_unique<NamingChat>(variant == MLXQwenVariant::qwen3_4B ? "Fiona" : "Edith");
    }

private:
    MLXModelManager& m_manager;
    std::set<MLXQwenVariant> m_onDisk;
};

// Returns the built provider's name, or the message of the NotesProviderError thrown while
// building it, so successes and failures compare against one QString column. The cast is to a
// reference, so an engine that is not a NotesProvider throws std::bad_cast and fails the test
// instead of yielding an empty name.
template <typename Make>
QString providerOf(Make make)
{
    try {
        const auto engine = make();
        return dynamic_cast<const NotesProvider&>(*engine).providerName();
    } catch (const NotesProviderError& error) {
        return error.message();
    }
}

// Empty when a chat provider can be built, otherwise the ChatProviderError message; the built
// provider is discarded, since only whether construction throws matters here.
QString chatError(const ChatEngines& engines)
{
    try {
        makeChatProvider(engines);
        return {};
    } catch (const ChatProviderError& error) {
        return error.message();
    }
}

class EngineChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Scripted once for the whole test: every row that reaches a key-backed engine gets one of
        // these replies. The Anthropic endpoint's reply and the OpenAI endpoint's reply name
        // different speakers. The naming reply is JSON-escaped so it nests as the text string.
        cloud.server.script("POST", "/v1/messages",
                            FakeApiServer::Reply::json(200, R"({"content":[{"type":"text","text":)" +
                                                                CloudServiceFixture::jsonString(namingReply("Anna")) +
                                                                "}]}"));
        cloud.server.script("POST", "/v1/chat/completions",
                            CloudServiceFixture::openAIContent(CloudServiceFixture::jsonString(namingReply("Omar"))));
    }
    // Clears both keys so the next test does not start with the last row's keys.
    void TearDown() override { cloud.storeKeys(std::nullopt, std::nullopt); }

    CloudServiceFixture cloud;
    HttpClient http;
    // Shares the fixture's settings, so the tier set in the loop lands where the engine factories
    // read it.
    ModelPreferences preferences{cloud.settings};
    // Dereferenced when both engine sets are built, so the test needs ofThisSystem to return an
    // object.
    const std::unique_ptr<SystemLanguageModel> systemModel = SystemLanguageModel::ofThisSystem();

    ModelHubClient hub{http, cloud.settings};
    // Handed to every MLXNotesService that DownloadedModels makes; which variants count as
    // downloaded comes from each row's set, not from these folders.
    MLXModelManager manager{hub, TestSupport::folders()};
    MapReduceProgress progress;
};

// Notes, refinement, chat and speaker naming follow one choice: the stored
// engine, the keys and the Qwen3 models on disk. Automatic (and the system
// model's stored choice, which Linux lacks) falls back from a key to a
// downloaded Qwen3 model, the smaller first.
TEST_F(EngineChoiceTest, SettingsKeysAndDownloadedModelsChooseEveryEngine)
{
    using enum MLXQwenVariant;
    // Notes and chat share this message whenever the choice falls back and neither a key nor a
    // downloaded model is available.
    const QString noEngine = QStringLiteral(
        "Add an OpenAI or Anthropic API key in Settings → Engines & Keys, or download a Qwen3 model there.");
    const std::optional<QString> none;
    // Any non-empty string counts as a key. The second and fourth automatic rows show that an
    // empty QString counts as no key, just as nullopt does.
    const QString key = QStringLiteral("k");
    // Each row gives the raw engine setting, the keys, the variants on disk and the expected
    // results. chat is the expected label, nullopt when there is none. chatFailure is the expected
    // build error, empty when building succeeds. speaker is the identified name, nullopt when
    // identification yields no names.
    const struct {
        const char* engine;
        std::optional<QString> anthropic;
        std::optional<QString> openAI;
        std::set<MLXQwenVariant> onDisk;
        QString notes;  // also the refinement engine's name
        std::optional<QString> chat;
        QString chatFailure;
        std::optional<QString> speaker;
    } cases[] = {
        {"auto", key, none, {qwen3_4B}, "Claude (claude-sonnet-4-5)", "Claude", {}, "Anna"},
        {"auto", QString(), key, {qwen3_4B}, "OpenAI (gpt-4o)", "OpenAI GPT", {}, "Omar"},
        {"auto", none, none, {qwen3_4B, qwen3_8B}, "Local (Qwen3 4B)", "Qwen3 4B", {}, "Fiona"},
        {"auto", QString(), QString(), {qwen3_8B}, "Local (Qwen3 8B)", "Qwen3 8B", {}, "Edith"},
        {"auto", none, none, {}, noEngine, none, noEngine, none},
        {"appleFoundation", none, none, {qwen3_8B}, "Local (Qwen3 8B)", "Qwen3 8B", {}, "Edith"},
        {"appleFoundation", none, none, {}, noEngine, none, noEngine, none},
        {"appleFoundation", key, none, {}, "Claude (claude-sonnet-4-5)", "Claude", {}, "Anna"},
        {"no such engine", none, none, {qwen3_4B}, "Local (Qwen3 4B)", "Qwen3 4B", {}, "Fiona"},
        {"cloud", none, none, {qwen3_4B},
         "No notes API key configured. Open Settings (Ctrl+,) and paste either an Anthropic or OpenAI API key — or "
         "switch the notes engine to a Qwen3 model.",
         none,
         "No chat engine configured. Open Settings (Ctrl+,) and paste an Anthropic or OpenAI key, or pick a Qwen3 "
         "engine in Engines & Keys.",
         none},
        {"mlxQwen3-8B", key, none, {qwen3_8B}, "Local (Qwen3 8B)", "Qwen3 8B", {}, "Edith"},
        {"mlxQwen3-4B", none, none, {qwen3_8B},
         "The Qwen3 4B model isn't downloaded yet. Open Settings → Engines & Keys to download it (~2.3 GB).",
         "Qwen3 4B", "The Qwen3 4B model isn't downloaded yet. Open Settings → Engines & Keys to download it.", none},
    };
    // A one-segment meeting whose only label, Speaker 1, matches the id that every scripted reply
    // names.
    const QList<TranscriptSegment> meeting = {TranscriptSegment{{}, QStringLiteral("Hola, soy Fiona."), 0, 1,
                                                                QStringLiteral("Speaker 1")}};
    for (const auto& c : cases) {
        // Names the failing row by engine and expected notes result, since several rows share an
        // engine setting.
        SCOPED_TRACE(std::string(c.engine) + " " + c.notes.toStdString());
        // Written as the raw string, so the unknown name in one row reaches the factories
        // unchanged; that row expects the same results as automatic.
        cloud.settings.setString(Setting::notesEngine.key, QString::fromLatin1(c.engine));
        // Every row uses the balanced tier, so rows differ only in engine, keys and models on
        // disk.
        preferences.setModelTier(ModelTier::balanced);
        // Overwrites both keys, clearing them for nullopt, so no row inherits the previous row's
        // keys.
        cloud.storeKeys(c.anthropic, c.openAI);
        // Both engine sets keep a pointer to this object, so it is declared before them in the
        // same loop body and outlives them.
        DownloadedModels models(manager, c.onDisk);
        const NotesEngines notes{http, cloud.settings, cloud.keys, preferences, *systemModel, progress, &models};
        const ChatEngines chat{http, cloud.settings, cloud.keys, preferences, *systemModel, &models};

        EXPECT_EQ(providerOf([&] { return makeNotesProvider(notes, std::nullopt); }), c.notes);
        const QString refinement = providerOf([&] { return makeRefinementProvider(notes); });
        // Refinement follows the notes engine, but its not-downloaded message lacks the size. For
        // the mlxQwen3-4B row, removing " (~2.3 GB)" from "…to download it (~2.3 GB)." leaves "…to
        // download it.", which is the refinement text.
        EXPECT_EQ(refinement, QString(c.notes).remove(QStringLiteral(" (~2.3 GB)")));
        // A label exists even when no provider can be built. With only the 8B on disk, the
        // mlxQwen3-4B row still labels chat "Qwen3 4B", while chatError reports the missing
        // download.
        EXPECT_EQ(chatProviderLabel(chat), c.chat);
        EXPECT_EQ(chatError(chat), c.chatFailure);
        // identify gets a factory rather than a provider. In the rows where building fails, it
        // yields no names instead of letting the error escape. waitFor drives the coroutine to
        // completion here.
        const std::optional<SpeakerNames> named = QCoro::waitFor(SpeakerIdentificationService::identify(
            meeting, {}, std::nullopt, std::nullopt, [&] { return makeChatProvider(chat); })).names;
        // value() gives an empty string if Speaker 1 is missing, so a reply naming another id
        // compares unequal instead of failing on access.
        EXPECT_EQ(named ? std::optional<QString>(named->value(QStringLiteral("Speaker 1"))) : std::nullopt, c.speaker);
    }
}

}  // namespace
