/*
 * Checks which notes engine and which refinement engine the factory functions build from the
 * notes-engine and model-tier settings, the stored API keys and the system model's availability.
 * The fixture owns the settings, keys, HTTP client, model preferences and map-reduce progress, and
 * packs references to them into a NotesEngines bundle. Each case sets its settings and keys first,
 * then builds the bundle, then asks for a provider. The chosen helper turns either the built
 * engine or the NotesProviderError it throws into one comparable string. A last test checks how
 * the on-device notes and chat services word a model refusal.
 */
#include "library/ModelPreferences.h"
#include "platform/SystemLanguageModel.h"
#include "support/CloudServiceFixture.h"
#include "support/TaskOutcome.h"

#include "languagemodels/CloudNotesServices.h"
#include "languagemodels/MapReduceNotesProvider.h"
#include "languagemodels/MapReduceProgress.h"
#include "languagemodels/NotesEngineSelection.h"
#include "languagemodels/NotesProviderError.h"
#include "languagemodels/OnDeviceChatServices.h"
#include "languagemodels/OnDeviceNotesService.h"
#include "library/Recording.h"
#include "platform/HttpClient.h"

#include <gtest/gtest.h>

namespace {

// A system model that answers, where the real one (absent on Linux) cannot.
class AvailableSystemModel : public SystemLanguageModel {
public:
    // Reporting available makes the on-device engine selectable; the tests here only construct
    // engines from this model and never ask it to answer, so empty replies are enough.
    Availability availability() const override { return Availability::available; }
    QCoro::Task<QJsonObject> respond(QString, QString, QJsonObject) override { co_return QJsonObject(); }
    QCoro::Task<QString> respondText(QString, QString) override { co_return QString(); }
};

// Expected text whenever a cloud engine is required but no key counts as usable; the table uses it
// for both the notes column and the refinement column.
const QString noKey = QStringLiteral(
    "No notes API key configured. Open Settings (Ctrl+,) and paste either an Anthropic or OpenAI API key — or switch "
    "the notes engine to a Qwen3 model.");

// "Anthropic <model>", "OpenAI <model>", "on-device", "map-reduce over <base>", or the error's text.
template <typename Make>
QString chosen(Make make)
{
    // Concrete service types are checked first and the map-reduce wrapper last; any other type
    // yields "?", so an unexpected engine fails the comparison visibly instead of matching by
    // accident.
    try {
        const auto engine = make();
        if (auto* anthropic = dynamic_cast<const AnthropicNotesService*>(engine.get()))
            return QStringLiteral("Anthropic ") + anthropic->model();
        if (auto* openAI = dynamic_cast<const OpenAINotesService*>(engine.get()))
            return QStringLiteral("OpenAI ") + openAI->model();
        if (dynamic_cast<const OnDeviceNotesService*>(engine.get()))
            return QStringLiteral("on-device");
        if (auto* wrapped = dynamic_cast<const MapReduceNotesProvider*>(engine.get()))
            return QStringLiteral("map-reduce: ") + wrapped->providerName();
        return QStringLiteral("?");
    } catch (const NotesProviderError& error) {
        return error.message();
    }
}

class NotesEngineSelectionTest : public ::testing::Test {
protected:
    // Resets both keys to absent after each test so keys stored by one test do not reach the next.
    void TearDown() override { cloud.storeKeys(std::nullopt, std::nullopt); }

    // Raw strings are written as they are, so unknown values such as "no such engine" reach the
    // selection code without any validation.
    void choose(const char* engine, const char* tier)
    {
        cloud.settings.setString(Setting::notesEngine.key, QString::fromLatin1(engine));
        cloud.settings.setString(Setting::modelTier.key, QString::fromLatin1(tier));
    }

    // Called after the settings and keys for a case are set, so each bundle is built against that
    // case's choices.
    NotesEngines engines(SystemLanguageModel& model)
    {
        return {http, cloud.settings, cloud.keys, preferences, model, progress};
    }

    CloudServiceFixture cloud;
    HttpClient http;
    ModelPreferences preferences{cloud.settings};
    // The platform's real system model, used by the table test; the next test swaps in
    // AvailableSystemModel to make on-device engines reachable.
    const std::unique_ptr<SystemLanguageModel> systemModel = SystemLanguageModel::ofThisSystem();
    MapReduceProgress progress;
};

TEST_F(NotesEngineSelectionTest, NotesAndRefinementChoiceTable)
{
    // Absent means no key is stored at all, which is distinct from the empty and blank strings
    // some rows store.
    const std::optional<QString> none;
    const struct {
        const char* engine;
        const char* tier;
        std::optional<QString> anthropic;
        std::optional<QString> openAI;
        QString notes;
        QString refinement;
    } cases[] = {
        {"auto", "balanced", QStringLiteral("a"), none, "Anthropic claude-sonnet-4-5", "Anthropic claude-sonnet-4-5"},
        {"auto", "balanced", QStringLiteral("a"), QStringLiteral("o"), "Anthropic claude-sonnet-4-5", "Anthropic claude-sonnet-4-5"},
        {"auto", "balanced", QString(), QStringLiteral("o"), "OpenAI gpt-4o", "OpenAI gpt-4o"},
        {"cloud", "premium", none, QStringLiteral("o"), "OpenAI gpt-5", "OpenAI gpt-5"},
        {"cloud", "economy", QStringLiteral(" "), none, "Anthropic claude-haiku-4-5", "Anthropic claude-haiku-4-5"},
        {"no such engine", "no such tier", QStringLiteral("a"), none, "Anthropic claude-sonnet-4-5", "Anthropic claude-sonnet-4-5"},
        {"cloud", "balanced", none, none, noKey, noKey},
        {"mlxQwen3-8B", "balanced", QStringLiteral("a"), none,
         "The Qwen3 8B model isn't downloaded yet. Open Settings → Engines & Keys to download it (~4.6 GB).",
         "The Qwen3 8B model isn't downloaded yet. Open Settings → Engines & Keys to download it."},
        {"mlxQwen3-4B", "balanced", none, none,
         "The Qwen3 4B model isn't downloaded yet. Open Settings → Engines & Keys to download it (~2.3 GB).",
         "The Qwen3 4B model isn't downloaded yet. Open Settings → Engines & Keys to download it."},
    };
    // One segment is enough to make the meeting timed, which matters to map-reduce wrapping in the
    // next test.
    Recording meeting;
    meeting.segments = QList<TranscriptSegment>{TranscriptSegment{{}, QStringLiteral("Hi"), 0, 1, {}}};
    for (const auto& c : cases) {
        // Labels any failure inside the loop with the row's engine and tier.
        SCOPED_TRACE(std::string(c.engine) + " " + c.tier);
        choose(c.engine, c.tier);
        cloud.storeKeys(c.anthropic, c.openAI);
        const NotesEngines made = engines(*systemModel);
        // The factory call goes inside a lambda so that an exception it throws is caught within
        // chosen rather than aborting the test.
        EXPECT_EQ(chosen([&] { return makeNotesProvider(made, meeting); }), c.notes);
        EXPECT_EQ(chosen([&] { return makeRefinementProvider(made); }), c.refinement);
    }
}

// With an available system model and no keys, auto picks on-device. Only a timed recording gets
// the map-reduce wrapper; an untimed or absent recording, and refinement, get the bare service.
// Once an Anthropic key exists, the cloud engine is chosen and is not wrapped even for a timed
// meeting.
TEST_F(NotesEngineSelectionTest, OnlyNonCloudEnginesAreWrappedAndOnlyForTimedMeetings)
{
    AvailableSystemModel model;
    Recording timed;
    timed.segments = QList<TranscriptSegment>{TranscriptSegment{{}, QStringLiteral("Hi"), 0, 1, {}}};
    const Recording untimed;

    choose("auto", "balanced");
    EXPECT_EQ(chosen([&] { return makeNotesProvider(engines(model), timed); }),
              QStringLiteral("map-reduce: On-device (Apple Intelligence) · map-reduce"));
    EXPECT_EQ(chosen([&] { return makeNotesProvider(engines(model), untimed); }), QStringLiteral("on-device"));
    EXPECT_EQ(chosen([&] { return makeNotesProvider(engines(model), std::nullopt); }), QStringLiteral("on-device"));
    EXPECT_EQ(chosen([&] { return makeRefinementProvider(engines(model)); }), QStringLiteral("on-device"));
    // Storing a key here is undone by TearDown after the test.
    cloud.storeKeys(QStringLiteral("a"), std::nullopt);
    EXPECT_EQ(chosen([&] { return makeNotesProvider(engines(model), timed); }), QStringLiteral("Anthropic claude-sonnet-4-5"));
}

// A system model that refuses every request with the given kind and words.
class RefusingSystemModel : public AvailableSystemModel {
public:
    // Holds the kind and words to throw, so one class covers both the context-window case and any
    // other refusal.
    RefusingSystemModel(SystemLanguageModelError::Kind kind, QString words) : m_kind(kind), m_words(std::move(words)) {}
    QCoro::Task<QJsonObject> respond(QString, QString, QJsonObject) override
    {
        // The co_return below makes this body a coroutine, so the throw is handed to the task's
        // promise and surfaces as the task's failure rather than escaping the call.
        throw SystemLanguageModelError(m_kind, m_words);
        co_return QJsonObject();
    }
    QCoro::Task<QString> respondText(QString, QString) override
    {
        throw SystemLanguageModelError(m_kind, m_words);
        co_return QString();
    }

private:
    SystemLanguageModelError::Kind m_kind;
    QString m_words;
};

// Only a request too long for the model's context reads as too long, whatever
// words the model uses; any other refusal keeps its own, even one naming tokens.
TEST(OnDeviceEngines, ATooLongRequestIsToldByItsKindNotItsWords)
{
    // Notes and chat have their own too-long wording, which differs in its first words and its
    // engine wording.
    const QString tooLongNotes = QStringLiteral("This meeting is too long for the on-device model. Switch the notes "
                                                "engine to Cloud (Settings → Engines & Keys) for long meetings.");
    const QString tooLongChat = QStringLiteral("This conversation is too long for the on-device model. Switch the "
                                               "engine to Cloud (Settings → Engines & Keys) for long meetings.");
    const struct {
        const char* name;
        SystemLanguageModelError::Kind kind;
        QString words;
        QString notes;
        QString chat;
    } cases[] = {
        {"too long, in any words", SystemLanguageModelError::Kind::exceededContextWindow, "Request failed.", tooLongNotes,
         tooLongChat},
        {"another refusal naming tokens", SystemLanguageModelError::Kind::other, "Unsafe tokens in the context.",
         "Unsafe tokens in the context.", "Unsafe tokens in the context."},
    };
    // A fresh refusing model and fresh services are built per case, so no state from one kind
    // carries into the other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RefusingSystemModel model(c.kind, c.words);
        OnDeviceNotesService notes(model);
        OnDeviceChatService chat(model);
        // The error of the finished task is turned into user-facing text and compared; an empty
        // request and an empty question are enough because the model refuses before reading them.
        EXPECT_EQ(failureText(outcomeOf(notes.generateNotes(NotesRequest{})).error), c.notes);
        EXPECT_EQ(failureText(outcomeOf(chat.answer(QString(), {}, QStringLiteral("Q"))).error), c.chat);
    }
}

}  // namespace
