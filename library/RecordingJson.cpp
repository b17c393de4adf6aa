/*
 * Converts Recording, MeetingNotes and the refinement replies to and from JSON text. Writing
 * builds a JsonValue tree field by field, leaves out absent optionals and prints it pretty.
 * Reading parses with simdjson, then walks the tree with one reader per type; each reader records
 * its required keys in a RequiredKeys mask and throws JsonDecodeError at the first problem. Dates
 * on both sides use one fixed whole-second UTC layout, made and read by the civil-date arithmetic
 * at the top. A few members are read tolerantly and drop to absent instead of failing the whole
 * document.
 */
#include "library/RecordingJson.h"

#include "library/JsonOutliers.h"
#include "library/JsonValue.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

// Reading walks each object's members once and dispatches on the key, so a
// segment costs one pass over its four members; the parser is kept per thread
// because the store decodes many files in parallel.

namespace {
using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

// ---- Dates: whole seconds, "YYYY-MM-DDTHH:MM:SSZ", years 0000 to 9999.

constexpr qint64 secondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr qint64 daysFromCivil(qint64 year, unsigned month, unsigned day)
{
    // Counts years from March, so January and February belong to the year before and the leap day
    // falls last, where the day-of-year formula can ignore it.
    year -= month <= 2;
    // Splits the years into 400-year eras of 146097 days each (400 × 365 + 97 leap days). The
    // subtraction makes the division round negative years down: year -1 gives (-400) / 400 = era
    // -1.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // The expression (153 × m + 2) / 5 gives the days before shifted month m. It is 0 for March (m
    // = 0) and 306 for January (m = 10).
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    // Adds the days of the whole years before this one in the era, with one leap day every 4 years
    // except every 100th.
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Shifts the origin so that 1970-01-01 gives 0. For that date year becomes 1969, era 4 and
    // dayOfEra 135080, and 4 × 146097 + 135080 = 719468.
    return era * 146097 + static_cast<qint64>(dayOfEra) - 719468;
}

struct CivilDate {
    qint64 year;
    unsigned month;
    unsigned day;
};

// The inverse of daysFromCivil. Tracing 0: days becomes 719468, era 4, dayOfEra 135080, yearOfEra
// 369, dayOfYear 306 and shiftedMonth 10, which gives 1970-01-01.
constexpr CivilDate civilFromDays(qint64 days)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // The three divisions take out the leap days counted so far in the era, so that dividing by
    // 365 yields the year within it.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    // Shifted months 0 to 9 are March to December, and 10 and 11 are January and February; the
    // year below adds one for those two.
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {static_cast<qint64>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

constexpr bool isLeapYear(qint64 year)
{
    // Gregorian rule: 2024 and 2000 are leap years, 1900 and 2023 are not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr unsigned daysInMonth(qint64 year, unsigned month)
{
    constexpr std::array<unsigned, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12, because it indexes the table with month - 1; parseSeconds checks it
    // before calling.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Seconds since the epoch, or nothing when the text is not exactly in the written form.
template <typename Char>
std::optional<qint64> parseSeconds(const Char* text, size_t length)
{
    // The fixed layout is checked before any digit is read, so the separators need no later check.
    // Fractional seconds, an offset other than Z, or a missing Z all fail here.
    if (length != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':'
        || text[19] != 'Z')
        return std::nullopt;
    bool digitsOnly = true;
    // Reads count decimal digits starting at from. A non-digit still yields some value but clears
    // digitsOnly, which is tested once after all six fields. Widening to char32_t lets char and
    // char16_t text share the same code.
    auto number = [&](size_t from, size_t count) {
        unsigned value = 0;
        for (size_t i = from; i < from + count; ++i) {
            const auto c = static_cast<char32_t>(text[i]);
            digitsOnly = digitsOnly && c >= '0' && c <= '9';
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        return value;
    };
    // Four digits, so year is 0 to 9999, the same range formatDate writes.
    const unsigned year = number(0, 4);
    const unsigned month = number(5, 2);
    const unsigned day = number(8, 2);
    const unsigned hour = number(11, 2);
    const unsigned minute = number(14, 2);
    const unsigned second = number(17, 2);
    // The order matters: the month bounds are tested before daysInMonth, so its table is never
    // indexed out of range. "2023-02-29T00:00:00Z" fails here, while "2024-02-29T00:00:00Z"
    // passes.
    if (!digitsOnly || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23
        || minute > 59 || second > 59)
        return std::nullopt;
    // For example, "1970-01-02T00:00:01Z" gives 1 × 86400 + 1 = 86401.
    return daysFromCivil(year, month, day) * secondsPerDay + hour * 3600 + minute * 60 + second;
}

QDateTime dateFromSeconds(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// ---- Writing.

JsonValue dateValue(const QDateTime& date)
{
    // Every written date goes through formatDate, so it holds whole seconds in UTC in the one
    // layout the readers accept.
    return JsonValue(RecordingJson::formatDate(date));
}

JsonValue textsValue(const QStringList& texts)
{
    JsonValue list = JsonValue::array();
    for (const QString& text : texts)
        list.append(text);
    return list;
}

// Applies write to each item in list order; the result is always an array, empty for an empty
// list.
template <typename T, typename Write>
JsonValue listValue(const QList<T>& items, Write write)
{
    JsonValue list = JsonValue::array();
    for (const T& item : items)
        list.append(write(item));
    return list;
}

JsonValue timeRangeValue(const TimeRange& range)
{
    return JsonValue::object().insert("start", range.start).insert("end", range.end);
}

// The id is not written; a read gets a fresh one from the struct's default member initializer.
JsonValue topicValue(const MeetingNotes::Topic& topic)
{
    JsonValue value = JsonValue::object();
    value.insert("title", topic.title).insert("bullets", textsValue(topic.bullets));
    if (topic.timeRange)
        value.insert("timeRange", timeRangeValue(*topic.timeRange));
    return value;
}

// Only description is always written; each optional member appears only when it is present.
JsonValue actionItemValue(const MeetingNotes::ActionItem& item)
{
    JsonValue value = JsonValue::object();
    value.insert("description", item.description);
    if (item.assignee)
        value.insert("assignee", *item.assignee);
    if (item.due)
        value.insert("due", *item.due);
    if (item.timeRange)
        value.insert("timeRange", timeRangeValue(*item.timeRange));
    return value;
}

// The eight members that readNotes requires are always written, and the two optional ones only
// when present, so every written notes object passes its RequiredKeys check.
JsonValue notesValue(const MeetingNotes& notes)
{
    JsonValue value = JsonValue::object();
    value.insert("summary", notes.summary)
        .insert("topics", listValue(notes.topics, topicValue))
        .insert("decisions", textsValue(notes.decisions))
        .insert("actionItems", listValue(notes.actionItems, actionItemValue))
        .insert("openQuestions", textsValue(notes.openQuestions))
        .insert("nextSteps", textsValue(notes.nextSteps))
        .insert("generatedAt", dateValue(notes.generatedAt))
        .insert("provider", notes.provider);
    if (notes.keyTakeaways)
        value.insert("keyTakeaways", textsValue(*notes.keyTakeaways));
    if (notes.templateRaw)
        value.insert("templateRaw", *notes.templateRaw);
    return value;
}

JsonValue segmentValue(const TranscriptSegment& segment)
{
    JsonValue value = JsonValue::object();
    value.insert("text", segment.text).insert("start", segment.start).insert("end", segment.end);
    if (segment.speakerId)
        value.insert("speakerId", *segment.speakerId);
    return value;
}

// Unlike topic and action-item ids, the message id is written, and readChatMessage requires it
// back.
JsonValue chatMessageValue(const ChatMessage& message)
{
    JsonValue value = JsonValue::object()
                          .insert("id", uuidText(message.id))
                          .insert("role", rawValue(message.role))
                          .insert("content", message.content)
                          .insert("timestamp", dateValue(message.timestamp));
    if (message.provider)
        value.insert("provider", *message.provider);
    return value;
}

JsonValue speakerNamesValue(const SpeakerNames& names)
{
    JsonValue value = JsonValue::object();
    // Each speaker id becomes a member key in UTF-8, and the name becomes its text value.
    for (auto entry = names.cbegin(); entry != names.cend(); ++entry)
        value.insert(entry.key().toUtf8(), entry.value());
    return value;
}

// The three required members come first. Each optional field is written only when present, so an
// absent field stays absent after a reload and a present but empty text comes back empty.
JsonValue recordingValue(const Recording& recording)
{
    JsonValue value = JsonValue::object();
    value.insert("id", uuidText(recording.id))
        .insert("title", recording.title)
        .insert("startedAt", dateValue(recording.startedAt));
    // Writes nothing for an absent field, and otherwise writes the result of write on the
    // contained value.
    auto optionalMember = [&value](const char* key, const auto& field, auto write) {
        if (field)
            value.insert(key, write(*field));
    };
    auto text = [](const QString& t) { return JsonValue(t); };
    optionalMember("endedAt", recording.endedAt, dateValue);
    optionalMember("transcript", recording.transcript, text);
    optionalMember("transcriptLanguage", recording.transcriptLanguage, text);
    optionalMember("transcriptSource", recording.transcriptSource,
                   [](TranscriptionSource source) { return JsonValue(rawValue(source)); });
    optionalMember("chatHistory", recording.chatHistory,
                   [](const QList<ChatMessage>& messages) { return listValue(messages, chatMessageValue); });
    optionalMember("participants", recording.participants, textsValue);
    optionalMember("notes", recording.notes, notesValue);
    optionalMember("notesPrompt", recording.notesPrompt, text);
    optionalMember("mediaFilename", recording.mediaFilename, text);
    optionalMember("segments", recording.segments,
                   [](const QList<TranscriptSegment>& segments) { return listValue(segments, segmentValue); });
    optionalMember("speakerNames", recording.speakerNames, speakerNamesValue);
    optionalMember("userNotes", recording.userNotes, text);
    optionalMember("userNotesLanguage", recording.userNotesLanguage, text);
    return value;
}

// ---- Reading.

[[noreturn]] void fail(std::string_view problem, std::string_view key)
{
    // The message reads, for example: key not found: "title".
    std::string message(problem);
    message += " \"";
    message += key;
    message += '"';
    throw JsonDecodeError(message);
}

// The keys an object must hold; `check` names the first one that was missing.
template <size_t N>
class RequiredKeys {
public:
    explicit RequiredKeys(std::array<std::string_view, N> names) : m_names(names) {}
    // Each index sets one bit of m_seen, so N must stay below the bit width of unsigned. A key
    // seen twice only sets its bit again, and its later value has already overwritten the earlier
    // one.
    void seen(size_t index) { m_seen |= 1u << index; }
    void check() const
    {
        // Walks the names in the order given to the constructor, not in document order, and throws
        // for the first unset bit.
        for (size_t i = 0; i < N; ++i) {
            if (!(m_seen & (1u << i)))
                fail("key not found:", m_names[i]);
        }
    }

private:
    std::array<std::string_view, N> m_names;
    unsigned m_seen = 0;
};

// JSON null and a wrong type give different messages; both throw, so callers get either an object
// or an exception.
object asObject(element value, std::string_view key)
{
    object result;
    if (value.is_null())
        fail("value not found:", key);
    if (value.get_object().get(result))
        fail("type mismatch for", key);
    return result;
}

array asArray(element value, std::string_view key)
{
    array result;
    if (value.is_null())
        fail("value not found:", key);
    if (value.get_array().get(result))
        fail("type mismatch for", key);
    return result;
}

std::string_view asUtf8(element value, std::string_view key)
{
    std::string_view result;
    if (value.is_null())
        fail("value not found:", key);
    if (value.get_string().get(result))
        fail("type mismatch for", key);
    return result;
}

QString fromUtf8(std::string_view text)
{
    // The view is not zero-terminated, so the length is passed explicitly.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString readText(element value, std::string_view key)
{
    return fromUtf8(asUtf8(value, key));
}

// Any JSON number that get_double accepts reads; a string such as "1.5" throws a type mismatch.
double readNumber(element value, std::string_view key)
{
    double result = 0;
    if (value.is_null())
        fail("value not found:", key);
    if (value.get_double().get(result))
        fail("type mismatch for", key);
    return result;
}

QDateTime readDate(element value, std::string_view key)
{
    // Anything but the exact layout of parseSeconds throws, naming the member.
    const std::string_view text = asUtf8(value, key);
    const std::optional<qint64> seconds = parseSeconds(text.data(), text.size());
    if (!seconds)
        fail("date string does not match the expected format for", key);
    return dateFromSeconds(*seconds);
}

// Accepts only the 36-character hyphenated form, in either letter case. Braces, a missing hyphen
// or any other character throws.
QUuid readUuid(element value, std::string_view key)
{
    const std::string_view text = asUtf8(value, key);
    constexpr std::array<size_t, 4> hyphens{8, 13, 18, 23};
    auto hexDigit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // The length is checked first, so the loop below reads exactly 32 hex digits.
    if (text.size() != 36)
        fail("invalid UUID string for", key);
    std::array<char, 16> bytes{};
    size_t nibble = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == hyphens[0] || i == hyphens[1] || i == hyphens[2] || i == hyphens[3]) {
            if (text[i] != '-')
                fail("invalid UUID string for", key);
            continue;
        }
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            fail("invalid UUID string for", key);
        // Even nibble positions fill the high half of a byte and odd ones the low half, so "ab"
        // gives the byte 0xab. The array starts zeroed, so OR-ing builds each byte.
        bytes[nibble / 2] = static_cast<char>(bytes[nibble / 2] | (nibble % 2 ? digit : digit << 4));
        ++nibble;
    }
    // The 16 bytes are in text order, which is the order fromRfc4122 reads.
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

QStringList readTexts(element value, std::string_view key)
{
    // Each element must be text; a failure names the list key, not an index.
    const array elements = asArray(value, key);
    QStringList texts;
    texts.reserve(qsizetype(elements.size()));
    for (const element item : elements)
        texts.append(readText(item, key));
    return texts;
}

template <typename Read>
QList<std::invoke_result_t<Read, element>> readList(element value, std::string_view key, Read read)
{
    // Each element goes through read, which names its own member keys in errors.
    const array elements = asArray(value, key);
    QList<std::invoke_result_t<Read, element>> items;
    items.reserve(qsizetype(elements.size()));
    for (const element item : elements)
        items.append(read(item));
    return items;
}

// Missing or null reads as absent; anything else must read or the whole value fails.
template <typename Read>
auto readOptional(element value, std::string_view key, Read read) -> std::optional<std::invoke_result_t<Read, element, std::string_view>>
{
    // A missing member never reaches here: its branch is skipped and the field keeps its default
    // of absent.
    if (value.is_null())
        return std::nullopt;
    return read(value, key);
}

// Whatever cannot be read reads as absent.
std::optional<QString> tolerantText(element value)
{
    std::string_view text;
    // Never throws. null, numbers and objects all give absent, so a malformed assignee or
    // speakerId drops only that field.
    if (value.get_string().get(text))
        return std::nullopt;
    return fromUtf8(text);
}

std::optional<TimeRange> tolerantTimeRange(element value)
{
    object fields;
    // Anything but an object gives absent instead of failing the surrounding topic or item.
    if (value.get_object().get(fields))
        return std::nullopt;
    std::optional<double> start;
    std::optional<double> end;
    for (const auto [key, field] : fields) {
        double number = 0;
        // A non-numeric start or end counts as missing. If a key repeats, the later member wins,
        // and members other than start and end are skipped.
        const bool readable = !field.get_double().get(number);
        if (key == "start")
            start = readable ? std::optional(number) : std::nullopt;
        else if (key == "end")
            end = readable ? std::optional(number) : std::nullopt;
    }
    // Both ends must be numbers: {"start": 1} alone gives no range.
    if (!start || !end)
        return std::nullopt;
    return TimeRange{*start, *end};
}

MeetingNotes::Topic readTopic(element value)
{
    MeetingNotes::Topic topic;
    RequiredKeys<2> required({"title", "bullets"});
    // A topic that is not an object fails with "topics", the list it came from.
    for (const auto [key, field] : asObject(value, "topics")) {
        if (key == "title") {
            topic.title = readText(field, key);
            required.seen(0);
        } else if (key == "bullets") {
            topic.bullets = readTexts(field, key);
            required.seen(1);
        } else if (key == "timeRange") {
            topic.timeRange = tolerantTimeRange(field);
        }
    }
    // Runs after the loop, because members can come in any order.
    required.check();
    return topic;
}

MeetingNotes::ActionItem readActionItem(element value)
{
    MeetingNotes::ActionItem item;
    RequiredKeys<1> required({"description"});
    for (const auto [key, field] : asObject(value, "actionItems")) {
        if (key == "description") {
            item.description = readText(field, key);
            required.seen(0);
        } else if (key == "assignee") {
            item.assignee = tolerantText(field);
        } else if (key == "due") {
            item.due = tolerantText(field);
        } else if (key == "timeRange") {
            item.timeRange = tolerantTimeRange(field);
        }
    }
    required.check();
    return item;
}

// name only labels the error when value is not an object: "notes" from a recording or from
// decodeNotes.
MeetingNotes readNotes(element value, std::string_view name)
{
    MeetingNotes notes;
    RequiredKeys<8> required(
        {"summary", "topics", "decisions", "actionItems", "openQuestions", "nextSteps", "generatedAt", "provider"});
    for (const auto [key, field] : asObject(value, name)) {
        if (key == "summary") {
            notes.summary = readText(field, key);
            required.seen(0);
        } else if (key == "topics") {
            notes.topics = readList(field, key, readTopic);
            required.seen(1);
        } else if (key == "decisions") {
            notes.decisions = readTexts(field, key);
            required.seen(2);
        } else if (key == "actionItems") {
            notes.actionItems = readList(field, key, readActionItem);
            required.seen(3);
        } else if (key == "openQuestions") {
            notes.openQuestions = readTexts(field, key);
            required.seen(4);
        } else if (key == "nextSteps") {
            notes.nextSteps = readTexts(field, key);
            required.seen(5);
        } else if (key == "generatedAt") {
            notes.generatedAt = readDate(field, key);
            required.seen(6);
        } else if (key == "provider") {
            notes.provider = readText(field, key);
            required.seen(7);
        } else if (key == "keyTakeaways") {
            // Stricter than the tolerant readers: null gives absent, but an element that is not
            // text throws for the whole notes object.
            notes.keyTakeaways = readOptional(field, key, readTexts);
        } else if (key == "templateRaw") {
            notes.templateRaw = readOptional(field, key, readText);
        }
    }
    required.check();
    return notes;
}

TranscriptSegment readSegment(element value)
{
    TranscriptSegment segment;
    RequiredKeys<3> required({"text", "start", "end"});
    for (const auto [key, field] : asObject(value, "segments")) {
        if (key == "text") {
            segment.text = readText(field, key);
            required.seen(0);
        } else if (key == "start") {
            // The time must be a number; a missing or non-numeric start fails the whole segment
            // and with it the document.
            segment.start = readNumber(field, key);
            required.seen(1);
        } else if (key == "end") {
            segment.end = readNumber(field, key);
            required.seen(2);
        } else if (key == "speakerId") {
            segment.speakerId = tolerantText(field);
        }
    }
    required.check();
    return segment;
}

ChatMessage readChatMessage(element value)
{
    ChatMessage message;
    RequiredKeys<4> required({"id", "role", "content", "timestamp"});
    for (const auto [key, field] : asObject(value, "chatHistory")) {
        if (key == "id") {
            message.id = readUuid(field, key);
            required.seen(0);
        } else if (key == "role") {
            // A text that fromRawValue does not accept as a role fails the message, and with it
            // the document.
            const std::optional<ChatMessage::Role> role = fromRawValue<ChatMessage::Role>(readText(field, key));
            if (!role)
                fail("cannot initialize Role from invalid value for", key);
            message.role = *role;
            required.seen(1);
        } else if (key == "content") {
            message.content = readText(field, key);
            required.seen(2);
        } else if (key == "timestamp") {
            message.timestamp = readDate(field, key);
            required.seen(3);
        } else if (key == "provider") {
            message.provider = readOptional(field, key, readText);
        }
    }
    required.check();
    return message;
}

SpeakerNames readSpeakerNames(element value, std::string_view key)
{
    SpeakerNames names;
    // Every value must be text, and a failure names the speaker id as its key.
    for (const auto [speaker, name] : asObject(value, key))
        names.insert(fromUtf8(speaker), readText(name, speaker));
    return names;
}

TranscriptionSource readTranscriptionSource(element value, std::string_view key)
{
    const std::optional<TranscriptionSource> source = fromRawValue<TranscriptionSource>(readText(value, key));
    if (!source)
        fail("cannot initialize TranscriptionSource from invalid value for", key);
    return *source;
}

Recording readRecording(element value)
{
    Recording recording;
    RequiredKeys<3> required({"id", "title", "startedAt"});
    // Members with other keys are skipped, so files carrying extra members still read.
    for (const auto [key, field] : asObject(value, "metadata")) {
        if (key == "id") {
            recording.id = readUuid(field, key);
            required.seen(0);
        } else if (key == "title") {
            recording.title = readText(field, key);
            required.seen(1);
        } else if (key == "startedAt") {
            recording.startedAt = readDate(field, key);
            required.seen(2);
        } else if (key == "endedAt") {
            recording.endedAt = readOptional(field, key, readDate);
        } else if (key == "transcript") {
            recording.transcript = readOptional(field, key, readText);
        } else if (key == "transcriptLanguage") {
            recording.transcriptLanguage = readOptional(field, key, readText);
        } else if (key == "transcriptSource") {
            recording.transcriptSource = readOptional(field, key, readTranscriptionSource);
        } else if (key == "chatHistory") {
            recording.chatHistory = readOptional(field, key, [](element list, std::string_view name) {
                return readList(list, name, readChatMessage);
            });
        } else if (key == "participants") {
            recording.participants = readOptional(field, key, readTexts);
        } else if (key == "notes") {
            recording.notes = readOptional(field, key, readNotes);
        } else if (key == "notesPrompt") {
            recording.notesPrompt = readOptional(field, key, readText);
        } else if (key == "mediaFilename") {
            // A name that would lead out of the meeting's folder is not trusted.
            recording.mediaFilename = readOptional(field, key, readText);
            // A name that fails the check becomes absent, so mediaFileName() falls back to
            // "recording.mp4".
            if (recording.mediaFilename && !Recording::isBareFileName(*recording.mediaFilename))
                recording.mediaFilename.reset();
        } else if (key == "segments") {
            recording.segments = readOptional(field, key, [](element list, std::string_view name) {
                return readList(list, name, readSegment);
            });
        } else if (key == "speakerNames") {
            recording.speakerNames = readOptional(field, key, readSpeakerNames);
        } else if (key == "userNotes") {
            recording.userNotes = readOptional(field, key, readText);
        } else if (key == "userNotesLanguage") {
            recording.userNotesLanguage = readOptional(field, key, readText);
        }
    }
    required.check();
    return recording;
}

template <typename Read>
auto decodeDocument(QByteArrayView json, Read read)
{
    // The parser needs readable padding after the text; a buffer kept per thread
    // saves a fresh allocation (and its page faults) for every file.
    thread_local simdjson::dom::parser parser;
    thread_local std::string padded;
    // The parser would refuse a leading byte-order mark, so it is stripped before the copy.
    json = JsonOutliers::withoutByteOrderMark(json);
    const auto length = size_t(json.size());
    // The input is copied into the per-thread buffer and grown by the padding the parser needs.
    // resize zero-fills the added bytes.
    padded.assign(json.data(), length);
    padded.resize(length + simdjson::SIMDJSON_PADDING);
    element root;
    // false tells the parser not to make its own padded copy, since padded already carries the
    // padding.
    auto error = parser.parse(padded.data(), length, false).get(root);
    // A member we ignore may hold what the parser refuses; such a file is read
    // again without those values rather than lost.
    const bool outlying = error == simdjson::NUMBER_ERROR || error == simdjson::DEPTH_ERROR;
    // neutralize rewrites the buffer in place; only when it reports a change is the text parsed
    // again. Any other error, or a second failure, throws below.
    if (outlying && JsonOutliers::neutralize(padded.data(), length))
        error = parser.parse(padded.data(), length, false).get(root);
    if (error)
        throw JsonDecodeError(simdjson::error_message(error));
    // root points into the thread's parser, so read runs before returning and builds Qt values
    // from it. A read that decoded another document on this thread would overwrite the tree it is
    // walking.
    return read(root);
}
}

QByteArray RecordingJson::encode(const Recording& recording)
{
    // Pretty-printed JSON of the whole recording, with absent optionals left out.
    return recordingValue(recording).toPrettyJson();
}

Recording RecordingJson::decode(QByteArrayView json)
{
    // Throws JsonDecodeError on malformed JSON, a missing required member, a wrong type or a bad
    // date, UUID or enum text.
    return decodeDocument(json, readRecording);
}

QByteArray RecordingJson::encode(const MeetingNotes& notes)
{
    return notesValue(notes).toPrettyJson();
}

MeetingNotes RecordingJson::decodeNotes(QByteArrayView json)
{
    // The root must be a notes object; errors about it name "notes".
    return decodeDocument(json, [](element root) { return readNotes(root, "notes"); });
}

Critique RecordingJson::decodeCritique(QByteArrayView json)
{
    // The critique's id is not in the JSON; each decode gives a fresh one.
    return decodeDocument(json, [](element root) {
        Critique critique;
        RequiredKeys<2> required({"section", "issue"});
        for (const auto [key, field] : asObject(root, "critique")) {
            if (key == "section") {
                critique.section = readText(field, key);
                required.seen(0);
            } else if (key == "issue") {
                critique.issue = readText(field, key);
                required.seen(1);
            } else if (key == "suggestion") {
                critique.suggestion = tolerantText(field);
            }
        }
        required.check();
        return critique;
    });
}

ClarificationQuestion RecordingJson::decodeClarificationQuestion(QByteArrayView json)
{
    // As with Critique, the question's id is fresh on each decode.
    return decodeDocument(json, [](element root) {
        ClarificationQuestion question;
        RequiredKeys<2> required({"question", "context"});
        for (const auto [key, field] : asObject(root, "clarificationQuestion")) {
            if (key == "question") {
                question.question = readText(field, key);
                required.seen(0);
            } else if (key == "context") {
                question.context = readText(field, key);
                required.seen(1);
            } else if (key == "suggestedAnswer") {
                question.suggestedAnswer = tolerantText(field);
            }
        }
        required.check();
        return question;
    });
}

QString RecordingJson::formatDate(const QDateTime& date)
{
    // Whole seconds at or before the instant; an unset date counts as the epoch,
    // and dates are kept within four-digit years so that every written date reads back.
    constexpr qint64 first = daysFromCivil(0, 1, 1) * secondsPerDay;
    constexpr qint64 last = daysFromCivil(9999, 12, 31) * secondsPerDay + secondsPerDay - 1;
    const qint64 milliseconds = date.isValid() ? date.toMSecsSinceEpoch() : 0;
    // Floor division to whole seconds: -1 ms gives -1 s, which becomes 1969-12-31T23:59:59Z below,
    // where plain division would round to the epoch. The clamp keeps the year within 0000 to 9999.
    const qint64 seconds = std::clamp(milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0), first, last);
    // Floor division again, so timeOfDay stays between 0 and 86399 for times before 1970.
    const qint64 days = seconds / secondsPerDay - (seconds % secondsPerDay < 0 ? 1 : 0);
    const qint64 timeOfDay = seconds - days * secondsPerDay;
    const CivilDate civil = civilFromDays(days);
    // The template holds zeros where digits go, so a field is zero-padded: year 33 writes "0033".
    std::array<char, 20> text{'0', '0', '0', '0', '-', '0', '0', '-', '0', '0', 'T',
                              '0', '0', ':', '0', '0', ':', '0', '0', 'Z'};
    // Writes digits right to left, ending just before end, and stops once value reaches 0. A zero
    // field writes nothing and keeps its "00".
    auto put = [&text](size_t end, qint64 value) {
        for (size_t i = end; value > 0; value /= 10)
            text[--i] = static_cast<char>('0' + value % 10);
    };
    put(4, civil.year);
    put(7, civil.month);
    put(10, civil.day);
    put(13, timeOfDay / 3600);
    put(16, timeOfDay / 60 % 60);
    put(19, timeOfDay % 60);
    // Every character is ASCII, so a Latin-1 conversion is exact.
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QDateTime RecordingJson::parseDate(QStringView text)
{
    // The same strict layout as readDate. QStringView text comes in as UTF-16 units, which
    // parseSeconds reads through its char16_t case.
    const std::optional<qint64> seconds = parseSeconds(text.utf16(), size_t(text.size()));
    if (!seconds)
        throw JsonDecodeError("date string does not match the expected format");
    return dateFromSeconds(*seconds);
}
