/*
 * Provides the JSON Schemas for the structured replies of the critic and the clarifying-questions
 * pass, and decodes those replies into Critique and ClarificationQuestion lists. Each reply is a
 * closed object holding one required array of closed item objects, built by listReply from the
 * schema helpers. Each schema is built once into a static and returned by reference. Decoding
 * parses the text, requires the list member and hands each element to a per-item lambda, and
 * decodeList adds the item's position to any error.
 */
#include "languagemodels/RefinementSchemas.h"

#include "languagemodels/SchemaBuilding.h"
#include "platform/JsonDecoding.h"


namespace {

// {"type":"object","properties":{<list>: array of <item>},"required":[<list>],"additionalProperties":false}
QJsonObject listReply(const char* listKey, const QJsonObject& itemProperties, const QJsonArray& itemRequired)
{
    return schema::closedObject({{QString::fromLatin1(listKey), schema::arrayOf(schema::closedObject(itemProperties, itemRequired))}},
                                schema::strings({listKey}));
}

// A decoding error inside an item is rethrown through inside() with the list key and the item's
// index, so the failure names the element, e.g. "critiques" and "2" for the third item.
template <typename Item, typename DecodeItem>
QList<Item> decodeList(const QJsonObject& reply, const QString& listKey, DecodeItem decodeItem)
{
    const QJsonArray elements = json::requiredArray(reply, listKey);
    QList<Item> items;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        try {
            items.append(decodeItem(json::object(elements[i])));
        } catch (const JsonDecodingError& error) {
            throw error.inside({listKey, QString::number(i)});
        }
    }
    return items;
}

}  // namespace

const QJsonObject& CritiqueSchema::jsonSchema()
{
    // The immediately invoked lambda lets the section property gain its enum before the schema is
    // assembled, all within one static initialization.
    static const QJsonObject built = [] {
        QJsonObject section = schema::described(QStringLiteral("string"), "Which notes section the issue is in.");
        section.insert(QStringLiteral("enum"),
                       schema::strings({"summary", "topics", "decisions", "action_items", "open_questions", "next_steps"}));
        // A closed object requires every listed property, so the optional suggestion is required
        // but typed as string or null.
        return listReply("critiques",
                         {{QStringLiteral("section"), section},
                          {QStringLiteral("issue"), schema::described(QStringLiteral("string"), "What's wrong or missing.")},
                          {QStringLiteral("suggestion"), schema::described(schema::strings({"string", "null"}), "How to fix it (optional).")}},
                         schema::strings({"section", "issue", "suggestion"}));
    }();
    return built;
}

QList<Critique> CritiqueSchema::decode(const QByteArray& json)
{
    // Text replies are parsed and checked to be an object first, then get the same item decoding
    // as replies already given as objects.
    return decodeObject(json::object(json::parse(json)));
}

QList<Critique> CritiqueSchema::decodeObject(const QJsonObject& reply)
{
    return decodeList<Critique>(reply, QStringLiteral("critiques"), [](const QJsonObject& item) {
        Critique critique;
        critique.section = json::requiredString(item, QStringLiteral("section"));
        critique.issue = json::requiredString(item, QStringLiteral("issue"));
        // suggestion goes through lenientString, not requiredString, matching the schema's
        // allowance for null.
        critique.suggestion = json::lenientString(item, QStringLiteral("suggestion"));
        return critique;
    });
}

const QJsonObject& ClarificationsSchema::jsonSchema()
{
    static const QJsonObject built = listReply(
        "questions",
        {{QStringLiteral("question"),
          schema::described(QStringLiteral("string"), "The clarifying question, in the transcript's language.")},
         {QStringLiteral("context"),
          schema::described(QStringLiteral("string"), "A short transcript snippet (or close paraphrase) the question is about.")},
         {QStringLiteral("suggestedAnswer"),
          schema::described(QStringLiteral("string"),
                    "Your best-guess one-sentence answer drawn from the transcript. The user will edit. Empty string if "
                    "you have no useful inference.")}},
        schema::strings({"question", "context", "suggestedAnswer"}));
    return built;
}

QList<ClarificationQuestion> ClarificationsSchema::decode(const QByteArray& json)
{
    return decodeObject(json::object(json::parse(json)));
}

QList<ClarificationQuestion> ClarificationsSchema::decodeObject(const QJsonObject& reply)
{
    return decodeList<ClarificationQuestion>(reply, QStringLiteral("questions"), [](const QJsonObject& item) {
        ClarificationQuestion question;
        question.question = json::requiredString(item, QStringLiteral("question"));
        question.context = json::requiredString(item, QStringLiteral("context"));
        // suggestedAnswer is read with lenientString as well, since the prompt allows an empty
        // string there.
        question.suggestedAnswer = json::lenientString(item, QStringLiteral("suggestedAnswer"));
        return question;
    });
}
