#include "languagemodels/OnDeviceNotesService.h"

#include "languagemodels/NotesPrompt.h"
#include "languagemodels/NotesProviderError.h"
#include "languagemodels/RefinementPrompts.h"
#include "languagemodels/SchemaBuilding.h"
#include "platform/JsonDecoding.h"

#include <QCoreApplication>

namespace {

const char* const translationContext = "OnDeviceNotesService";

QString translated(const char* text, const char* comment)
{
    return QCoreApplication::translate(translationContext, text, comment);
}

QJsonObject stringProperty(const char* description)
{
    return schema::described(QStringLiteral("string"), description);
}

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

QStringList stringList(const QJsonObject& object, const char* key)
{
    return json::requiredStringList(object, QString::fromLatin1(key));
}

template <typename Item, typename Decode>
QList<Item> objectList(const QJsonObject& object, const char* key, Decode decode)
{
    QList<Item> items;
    for (const QJsonValue& element : json::requiredArray(object, QString::fromLatin1(key)))
        items.append(decode(json::object(element, QString::fromLatin1(key))));
    return items;
}

std::optional<QString> unlessEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Blanks are tabs and Unicode space separators; a line break is content.
bool isBlank(const QString& text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char('\t') && c.category() != QChar::Separator_Space)
            return false;
    }
    return true;
}

}  // namespace

OnDeviceNotesReply OnDeviceNotesReply::decoded(const QJsonObject& object)
{
    OnDeviceNotesReply reply;
    reply.summary = json::requiredString(object, QStringLiteral("summary"));
    reply.topics = objectList<Topic>(object, "topics", [](const QJsonObject& topic) {
        return Topic{json::requiredString(topic, QStringLiteral("title")), stringList(topic, "bullets")};
    });
    reply.decisions = stringList(object, "decisions");
    reply.actionItems = objectList<Action>(object, "actionItems", [](const QJsonObject& action) {
        return Action{json::requiredString(action, QStringLiteral("detail")),
                      json::requiredString(action, QStringLiteral("assignee")),
                      json::requiredString(action, QStringLiteral("due"))};
    });
    reply.openQuestions = stringList(object, "openQuestions");
    reply.nextSteps = stringList(object, "nextSteps");
    reply.keyTakeaways = stringList(object, "keyTakeaways");
    return reply;
}

const QJsonObject& OnDeviceNotesService::notesSchema()
{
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
    const QJsonObject reply = co_await asking;
    co_return makeMeetingNotes(OnDeviceNotesReply::decoded(reply), providerName(), request.notesTemplate);
}

QCoro::Task<QList<Critique>> OnDeviceNotesService::critique(QString transcript, MeetingNotes notes)
{
    auto asking = ask(QStringLiteral("You are a meticulous meeting-notes reviewer."),
                      buildCritiquePrompt(transcript, notes), critiqueListSchema());
    const QJsonObject reply = co_await asking;
    co_return objectList<Critique>(reply, "critiques", [](const QJsonObject& item) {
        Critique critique;
        critique.section = json::requiredString(item, QStringLiteral("section"));
        critique.issue = json::requiredString(item, QStringLiteral("issue"));
        critique.suggestion = unlessEmpty(json::requiredString(item, QStringLiteral("suggestion")));
        return critique;
    });
}

QCoro::Task<QList<ClarificationQuestion>> OnDeviceNotesService::clarifyingQuestions(QString transcript,
                                                                                    MeetingNotes notes)
{
    auto asking = ask(QStringLiteral("You help improve meeting notes by asking the user concise clarifying questions."),
                      buildClarificationPrompt(transcript, notes), questionListSchema());
    const QJsonObject reply = co_await asking;
    co_return objectList<ClarificationQuestion>(reply, "questions", [](const QJsonObject& item) {
        ClarificationQuestion question;
        question.question = json::requiredString(item, QStringLiteral("question"));
        question.context = json::requiredString(item, QStringLiteral("context"));
        question.suggestedAnswer = unlessEmpty(json::requiredString(item, QStringLiteral("suggestedAnswer")));
        return question;
    });
}

QCoro::Task<MeetingNotes> OnDeviceNotesService::refine(QString transcript, MeetingNotes notes,
                                                       QList<Critique> critiques, QList<ClarificationAnswer> answers,
                                                       NotesTemplate notesTemplate)
{
    auto asking = ask(QStringLiteral("You are a meeting analyst refining notes using reviewer feedback and the user's "
                                     "answers. Never invent facts."),
                      buildRefinePrompt(transcript, notes, critiques, answers), notesSchema());
    const QJsonObject reply = co_await asking;
    co_return makeMeetingNotes(OnDeviceNotesReply::decoded(reply), providerName(), notesTemplate);
}

MeetingNotes makeMeetingNotes(const OnDeviceNotesReply& reply, const QString& provider, NotesTemplate notesTemplate)
{
    MeetingNotes notes;
    notes.summary = reply.summary;
    for (const OnDeviceNotesReply::Topic& topic : reply.topics) {
        MeetingNotes::Topic made;
        made.title = topic.title;
        made.bullets = topic.bullets;
        notes.topics.append(made);
    }
    notes.decisions = reply.decisions;
    for (const OnDeviceNotesReply::Action& action : reply.actionItems) {
        MeetingNotes::ActionItem made;
        made.description = action.detail;
        made.assignee = unlessEmpty(action.assignee);
        made.due = unlessEmpty(action.due);
        notes.actionItems.append(made);
    }
    notes.openQuestions = reply.openQuestions;
    notes.nextSteps = reply.nextSteps;
    QStringList takeaways;
    for (const QString& takeaway : reply.keyTakeaways) {
        if (!isBlank(takeaway))
            takeaways.append(takeaway);
    }
    if (!takeaways.isEmpty())
        notes.keyTakeaways = takeaways;
    notes.generatedAt = QDateTime::currentDateTimeUtc();
    notes.provider = provider;
    notes.templateRaw = rawValue(notesTemplate);
    return notes;
}

std::exception_ptr mapOnDeviceNotesError(std::exception_ptr error)
{
    QString description;
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError& failure) {
        description = failure.message();
    } catch (const std::exception& failure) {
        description = QString::fromUtf8(failure.what());
    } catch (...) {
        return error;
    }
    if (!describesTooMuchText(description))
        return error;
    return std::make_exception_ptr(NotesProviderError::onDeviceUnavailable(
        translated("This meeting is too long for the on-device model. Switch the notes engine to Cloud "
                   "(Settings → Engines & Keys) for long meetings.",
                   "On-device model error: the meeting is too long for the model")));
}

bool describesTooMuchText(const QString& description)
{
    const QString lower = description.toLower();
    for (const char* word : {"context", "exceed", "too long", "token"}) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}
