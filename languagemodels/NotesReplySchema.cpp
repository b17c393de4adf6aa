/*
 * Turns a model's JSON reply into RawMeetingNotes, supplies the JSON Schema the cloud engines
 * send, and maps a RawMeetingNotes into MeetingNotes. Decoding is lenient: only the summary must
 * be present, and lenientList decodes each list as a whole, so a bad element discards only its own
 * list. buildSchema builds the schema once and meetingNotesJSONSchema caches it. makeMeetingNotes
 * copies the decoded fields, stamps the time, provider and template, and drops blank key
 * takeaways.
 */
#include "languagemodels/NotesReplySchema.h"

#include "languagemodels/HorizontalSpace.h"
#include "languagemodels/SchemaBuilding.h"
#include "platform/JsonDecoding.h"


namespace {

// A list member that reads as `fallback` when it is missing, null or holds
// anything that does not decode: leniency is per list, never per element.
template <typename Element, typename DecodeElement>
std::optional<QList<Element>> lenientList(const QJsonObject& object, const QString& key, DecodeElement decodeElement)
{
    // A missing key or a null value is not an array, so both give nullopt here, as does an object
    // or a string in place of a list.
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return std::nullopt;
    QList<Element> list;
    // Only JsonDecodingError is caught. If any element's decoder throws it, the partial list is
    // discarded and the whole member reads as nullopt. Other exceptions leave the function.
    try {
        for (const QJsonValue& element : value.toArray())
            list.append(decodeElement(element));
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
    return list;
}

// Element decoder for string lists. Throwing on a non-string lets lenientList drop the list, so
// ["a", 3] for decisions gives an empty list, not ["a"].
QString stringElement(const QJsonValue& value)
{
    if (!value.isString())
        throw JsonDecodingError::typeMismatch({});
    return value.toString();
}

// A missing, null or malformed string list becomes an empty list.
QStringList lenientStrings(const QJsonObject& object, const QString& key)
{
    return lenientList<QString>(object, key, stringElement).value_or(QStringList());
}

RawMeetingNotes::RawTopic topicElement(const QJsonValue& value)
{
    const QJsonObject topic = json::object(value);
    return {json::requiredString(topic, QStringLiteral("title")),
            json::requiredStringList(topic, QStringLiteral("bullets"))};
}

// Only description must be a string; assignee and due are read with optionalString, to match the
// schema's nullable strings.
RawMeetingNotes::RawAction actionElement(const QJsonValue& value)
{
    const QJsonObject action = json::object(value);
    return {json::requiredString(action, QStringLiteral("description")),
            json::optionalString(action, QStringLiteral("assignee")),
            json::optionalString(action, QStringLiteral("due"))};
}

QJsonObject buildSchema()
{
    using namespace schema;
    // Assignee and due may be a string or null, so the model can say "none" without using an empty
    // string.
    const QJsonObject nullableString = typed(strings({"string", "null"}));
    const QJsonObject topic = closedObject(
        {{QStringLiteral("title"), typed(QStringLiteral("string"))},
         {QStringLiteral("bullets"), arrayOf(typed(QStringLiteral("string")))}},
        strings({"title", "bullets"}));
    const QJsonObject action = closedObject({{QStringLiteral("description"), typed(QStringLiteral("string"))},
                                             {QStringLiteral("assignee"), nullableString},
                                             {QStringLiteral("due"), nullableString}},
                                            strings({"description", "assignee", "due"}));
    const QJsonObject stringList = arrayOf(typed(QStringLiteral("string")));
    QJsonObject keyTakeaways = stringList;
    keyTakeaways.insert(QStringLiteral("description"),
                        QStringLiteral("Strategic insights — populated for the Key takeaways template; otherwise an empty array."));
    // Every top-level key, key_takeaways included, is in the list given with the properties. The
    // key_takeaways description asks for an empty array outside the Key takeaways template.
    return closedObject(
        {
            {QStringLiteral("summary"), described(QStringLiteral("string"), "2-4 sentence overview of the meeting.")},
            {QStringLiteral("topics"), arrayOf(topic)},
            {QStringLiteral("decisions"), stringList},
            {QStringLiteral("action_items"), arrayOf(action)},
            {QStringLiteral("open_questions"), stringList},
            {QStringLiteral("next_steps"), stringList},
            {QStringLiteral("key_takeaways"), keyTakeaways},
        },
        strings({"summary", "topics", "decisions", "action_items", "open_questions", "next_steps", "key_takeaways"}));
}

}  // namespace

RawMeetingNotes RawMeetingNotes::decode(const QByteArray& json)
{
    const QJsonObject object = json::object(json::parse(json));
    RawMeetingNotes raw;
    raw.summary = json::requiredString(object, QStringLiteral("summary"));
    raw.topics = lenientList<RawTopic>(object, QStringLiteral("topics"), topicElement).value_or(QList<RawTopic>());
    raw.decisions = lenientStrings(object, QStringLiteral("decisions"));
    raw.actionItems = lenientList<RawAction>(object, QStringLiteral("action_items"), actionElement).value_or(QList<RawAction>());
    raw.openQuestions = lenientStrings(object, QStringLiteral("open_questions"));
    raw.nextSteps = lenientStrings(object, QStringLiteral("next_steps"));
    // Unlike the other lists, key takeaways stay optional: a missing or malformed list gives
    // nullopt rather than an empty list, and makeMeetingNotes treats both alike.
    raw.keyTakeaways = lenientList<QString>(object, QStringLiteral("key_takeaways"), stringElement);
    return raw;
}

const QJsonObject& meetingNotesJSONSchema()
{
    // A function-local static is initialized once, even if the first calls run concurrently, so
    // every caller shares one schema object.
    static const QJsonObject schema = buildSchema();
    return schema;
}

MeetingNotes makeMeetingNotes(const RawMeetingNotes& raw, const QString& provider, NotesTemplate notesTemplate)
{
    MeetingNotes notes;
    notes.summary = raw.summary;
    for (const RawMeetingNotes::RawTopic& topic : raw.topics) {
        MeetingNotes::Topic made;
        made.title = topic.title;
        made.bullets = topic.bullets;
        notes.topics.append(made);
    }
    notes.decisions = raw.decisions;
    for (const RawMeetingNotes::RawAction& action : raw.actionItems) {
        MeetingNotes::ActionItem made;
        made.description = action.description;
        made.assignee = action.assignee;
        made.due = action.due;
        notes.actionItems.append(made);
    }
    notes.openQuestions = raw.openQuestions;
    notes.nextSteps = raw.nextSteps;
    notes.generatedAt = QDateTime::currentDateTimeUtc();
    notes.provider = provider;
    QStringList takeaways;
    // Keeps only entries that are not horizontally blank. For example, ["Ship in May.", "  ", ""]
    // keeps one entry, while [" "] or nullopt leaves keyTakeaways unassigned.
    for (const QString& takeaway : raw.keyTakeaways.value_or(QStringList())) {
        if (!isHorizontallyBlank(takeaway))
            takeaways.append(takeaway);
    }
    if (!takeaways.isEmpty())
        notes.keyTakeaways = takeaways;
    notes.templateRaw = rawValue(notesTemplate);
    return notes;
}
