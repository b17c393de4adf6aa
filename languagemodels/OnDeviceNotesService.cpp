/*
 * Runs notes generation, critique, clarifying questions and refinement on the system's on-device
 * model. Each public task builds a prompt and passes it, with fixed instructions and one of three
 * cached schemas, to ask, then decodes the structured reply. These schemas list every property of
 * each object and describe empty strings for absent values. For that reason the decoding here is
 * strict, and unlessEmpty turns empty strings back into missing optionals. ask routes every
 * failure through mapOnDeviceNotesError, so only the context-window refusal is replaced by a notes
 * error.
 */
#include "languagemodels/OnDeviceNotesService.h"

#include "languagemodels/NotesPrompt.h"
#include "languagemodels/NotesProviderError.h"
#include "languagemodels/RefinementPrompts.h"
#include "languagemodels/RefinementSchemas.h"
#include "languagemodels/SchemaBuilding.h"
#include "platform/JsonDecoding.h"

#include <QCoreApplication>

namespace {

// Translation context under which the too-long message is looked up.
const char* const translationContext = "OnDeviceNotesService";

QString translated(const char* text, const char* comment)
{
    return QCoreApplication::translate(translationContext, text, comment);
}

// Schema for a string, with a description the model reads as guidance.
QJsonObject stringProperty(const char* description)
{
    return schema::described(QStringLiteral("string"), description);
}

// Same as stringProperty but for an array of strings; the description is added beside the array's
// own keys.
QJsonObject stringListProperty(const char* description)
{
    QJsonObject property = schema::arrayOf(schema::typed(QStringLiteral("string")));
    property.insert(QStringLiteral("description"), QString::fromUtf8(description));
    return property;
}

QJsonObject listProperty(const QJsonObject& items, const char* description)
{
    QJsonObject property = schema::arrayOf(items);
    property.insert(QStringLiteral("description"), QString::fromUtf8(description));
    return property;
}

// Strict, unlike the lenient lists of RawMeetingNotes::decode: a missing list or a wrong element
// throws JsonDecodingError.
QStringList stringList(const QJsonObject& object, const char* key)
{
    return json::requiredStringList(object, QString::fromLatin1(key));
}

// Decodes an array of objects element by element, passing the key with each element to
// json::object. The first element that is not an object, or that decode rejects, aborts the whole
// reply.
template <typename Item, typename Decode>
QList<Item> objectList(const QJsonObject& object, const char* key, Decode decode)
{
    QList<Item> items;
    for (const QJsonValue& element : json::requiredArray(object, QString::fromLatin1(key)))
        items.append(decode(json::object(element, QString::fromLatin1(key))));
    return items;
}

// Maps the empty string that the on-device schemas use for "none" to nullopt; any non-empty text,
// even white space, is kept.
std::optional<QString> unlessEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

}  // namespace

RawMeetingNotes OnDeviceNotesService::decodeNotes(const QJsonObject& reply)
{
    RawMeetingNotes notes;
    // Every property is read with a required accessor, so a missing or mistyped property fails the
    // whole reply instead of emptying one list.
    notes.summary = json::requiredString(reply, QStringLiteral("summary"));
    notes.topics = objectList<RawMeetingNotes::RawTopic>(reply, "topics", [](const QJsonObject& topic) {
        return RawMeetingNotes::RawTopic{json::requiredString(topic, QStringLiteral("title")),
                                         stringList(topic, "bullets")};
    });
    notes.decisions = stringList(reply, "decisions");
    notes.actionItems = objectList<RawMeetingNotes::RawAction>(reply, "actionItems", [](const QJsonObject& action) {
        // The action's text is under detail here, not description. Assignee and due are required
        // strings, so an empty one means none.
        return RawMeetingNotes::RawAction{json::requiredString(action, QStringLiteral("detail")),
                                          unlessEmpty(json::requiredString(action, QStringLiteral("assignee"))),
                                          unlessEmpty(json::requiredString(action, QStringLiteral("due")))};
    });
    notes.openQuestions = stringList(reply, "openQuestions");
    notes.nextSteps = stringList(reply, "nextSteps");
    // Always set, possibly to an empty list; makeMeetingNotes then leaves key takeaways unassigned
    // when no entry holds text.
    notes.keyTakeaways = stringList(reply, "keyTakeaways");
    return notes;
}

const QJsonObject& OnDeviceNotesService::notesSchema()
{
    // Built once on first use, since initialization of a function-local static is thread-safe; the
    // lambda keeps the helper objects local.
    static const QJsonObject built = [] {
        const QJsonObject topic = schema::closedObject(
            {{QStringLiteral("title"), schema::typed(QStringLiteral("string"))},
             {QStringLiteral("bullets"), schema::arrayOf(schema::typed(QStringLiteral("string")))}},
            schema::strings({"title", "bullets"}));
        const QJsonObject action = schema::closedObject(
            {{QStringLiteral("detail"), stringProperty("What needs to be done.")},
             {QStringLiteral("assignee"), stringProperty("Person responsible, or an empty string if unclear.")},
             {QStringLiteral("due"), stringProperty("Due date as stated in the meeting, or an empty string if none.")}},
            schema::strings({"detail", "assignee", "due"}));
        // The descriptions carry per-template length guidance, because this one schema serves
        // every template.
        return schema::closedObject(
            {{QStringLiteral("summary"),
              stringProperty("A summary of the meeting. For the Briefing template: 2-4 sentences. For Key takeaways: a "
                             "'meeting purpose' paragraph. For General notes: a substantial 4-8 sentence overview.")},
             {QStringLiteral("topics"),
              listProperty(topic, "Topics discussed. For Briefing/Key takeaways: each topic has 3-8 bullet points. For "
                                  "General notes: each topic has ONE long narrative paragraph as a single bullet.")},
             {QStringLiteral("decisions"),
              stringListProperty("Concrete decisions that were actually made (not opinions or suggestions).")},
             {QStringLiteral("actionItems"), listProperty(action, "Action items. Only include items where what to do is clear.")},
             {QStringLiteral("openQuestions"), stringListProperty("Questions that were raised but left unresolved.")},
             {QStringLiteral("nextSteps"), stringListProperty("Agreed next steps.")},
             {QStringLiteral("keyTakeaways"),
              stringListProperty("Strategic insights for the Key takeaways template — 5 to 7 complete sentences "
                                 "capturing what a busy stakeholder MUST know. Empty array for other templates.")}},
            schema::strings({"summary", "topics", "decisions", "actionItems", "openQuestions", "nextSteps", "keyTakeaways"}));
    }();
    return built;
}

const QJsonObject& OnDeviceNotesService::critiqueListSchema()
{
    static const QJsonObject built = [] {
        // The section names in the description are snake_case, matching the cloud notes keys
        // rather than this file's camelCase notes schema.
        const QJsonObject critique = schema::closedObject(
            {{QStringLiteral("section"), stringProperty("Which section: summary, topics, decisions, action_items, "
                                                        "open_questions, or next_steps.")},
             {QStringLiteral("issue"), stringProperty("What is wrong or missing.")},
             {QStringLiteral("suggestion"), stringProperty("How to fix it, or an empty string.")}},
            schema::strings({"section", "issue", "suggestion"}));
        return schema::closedObject(
            {{QStringLiteral("critiques"),
              listProperty(critique, "Up to 5 issues with the draft notes. Empty if the notes are already good.")}},
            schema::strings({"critiques"}));
    }();
    return built;
}

const QJsonObject& OnDeviceNotesService::questionListSchema()
{
    static const QJsonObject built = [] {
        // suggestedAnswer asks for an empty string when there is no inference, and
        // clarifyingQuestions turns that into nullopt.
        const QJsonObject question = schema::closedObject(
            {{QStringLiteral("question"), stringProperty("The clarifying question, in the transcript's language.")},
             {QStringLiteral("context"), stringProperty("A short transcript snippet the question is about.")},
             {QStringLiteral("suggestedAnswer"),
              stringProperty("Your best-guess one-sentence answer drawn from the transcript, in the transcript's "
                             "language. Pre-fills the user's text field so they can edit instead of typing. Empty "
                             "string only if the transcript gives you no useful inference.")}},
            schema::strings({"question", "context", "suggestedAnswer"}));
        return schema::closedObject(
            {{QStringLiteral("questions"),
              listProperty(question, "Up to 5 clarifying questions for the user. Empty if the notes are clear.")}},
            schema::strings({"questions"}));
    }();
    return built;
}

QString OnDeviceNotesService::providerName() const
{
    return QStringLiteral("On-device (Apple Intelligence)");
}

// Every public task goes through here. Starting the call inside the try catches failures both when
// it starts and while it runs, and mapOnDeviceNotesError decides what is rethrown.
QCoro::Task<QJsonObject> OnDeviceNotesService::ask(QString instructions, QString prompt, const QJsonObject& replySchema)
{
    std::exception_ptr failure;
    try {
        auto responding = m_model.respond(std::move(instructions), std::move(prompt), replySchema);
        co_return co_await responding;
    } catch (...) {
        failure = mapOnDeviceNotesError(std::current_exception());
    }
    std::rethrow_exception(failure);
}

QCoro::Task<MeetingNotes> OnDeviceNotesService::generateNotes(NotesRequest request)
{
    auto asking = ask(QStringLiteral("You are a meeting analyst that produces accurate, structured meeting notes. Never "
                                     "invent facts that aren't in the transcript."),
                      buildNotesPrompt(request), notesSchema());
    // A reply that decodeNotes rejects throws JsonDecodingError out of this task unmapped, because
    // decoding happens after ask returns.
    const QJsonObject reply = co_await asking;
    co_return makeMeetingNotes(decodeNotes(reply), providerName(), request.notesTemplate);
}

QCoro::Task<QList<Critique>> OnDeviceNotesService::critique(QString transcript, MeetingNotes notes)
{
    auto asking = ask(QStringLiteral("You are a meticulous meeting-notes reviewer."),
                      buildCritiquePrompt(transcript, notes), critiqueListSchema());
    const QJsonObject reply = co_await asking;
    // The model answers every property; an empty suggestion is none.
    QList<Critique> critiques = CritiqueSchema::decodeObject(reply);
    // For example, a suggestion of "" becomes nullopt, and a missing one stays nullopt through
    // value_or.
    for (Critique& critique : critiques)
        critique.suggestion = unlessEmpty(critique.suggestion.value_or(QString()));
    co_return critiques;
}

QCoro::Task<QList<ClarificationQuestion>> OnDeviceNotesService::clarifyingQuestions(QString transcript,
                                                                                    MeetingNotes notes)
{
    auto asking = ask(QStringLiteral("You help improve meeting notes by asking the user concise clarifying questions."),
                      buildClarificationPrompt(transcript, notes), questionListSchema());
    const QJsonObject reply = co_await asking;
    // The model answers every property; an empty suggested answer is none.
    QList<ClarificationQuestion> questions = ClarificationsSchema::decodeObject(reply);
    for (ClarificationQuestion& question : questions)
        question.suggestedAnswer = unlessEmpty(question.suggestedAnswer.value_or(QString()));
    co_return questions;
}

QCoro::Task<MeetingNotes> OnDeviceNotesService::refine(QString transcript, MeetingNotes notes,
                                                       QList<Critique> critiques, QList<ClarificationAnswer> answers,
                                                       NotesTemplate notesTemplate)
{
    // Uses the same notes schema and decoding as generateNotes, so the refined notes get new item
    // ids and a new generatedAt. The template comes from the caller, not from the notes.
    auto asking = ask(QStringLiteral("You are a meeting analyst refining notes using reviewer feedback and the user's "
                                     "answers. Never invent facts."),
                      buildRefinePrompt(transcript, notes, critiques, answers), notesSchema());
    const QJsonObject reply = co_await asking;
    co_return makeMeetingNotes(decodeNotes(reply), providerName(), notesTemplate);
}

bool exceededContextWindow(const std::exception_ptr& error)
{
    // Rethrowing the pointer is how its dynamic type is tested; any exception that is not a
    // SystemLanguageModelError gives false.
    try {
        std::rethrow_exception(error);
    } catch (const SystemLanguageModelError& failure) {
        return failure.kind() == SystemLanguageModelError::Kind::exceededContextWindow;
    } catch (...) {
        return false;
    }
}

std::exception_ptr mapOnDeviceNotesError(std::exception_ptr error)
{
    // Other errors keep their original pointer, so callers rethrow the exact exception the model
    // threw.
    if (!exceededContextWindow(error))
        return error;
    // The replacement text is translated at the moment of mapping.
    return std::make_exception_ptr(NotesProviderError::onDeviceUnavailable(
        translated("This meeting is too long for the on-device model. Switch the notes engine to Cloud "
                   "(Settings → Engines & Keys) for long meetings.",
                   "On-device model error: the meeting is too long for the model")));
}
