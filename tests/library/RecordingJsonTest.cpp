/*
 * Tests the JSON form of recordings and meeting notes through RecordingJson. It covers
 * encode/decode round trips, keys sorted at every level, and the one accepted date text form. It
 * also covers which malformed or unexpected members make decode throw JsonDecodeError and which
 * are tolerated, plus the smaller decoders for notes, critiques and clarification questions.
 * Helpers build a fully populated recording and notes, parse the writer's output back into
 * QJsonObject for key checks, and patch single members of encoded notes so that each reading rule
 * is probed on its own.
 */
#include "LibraryTestData.h"

#include "library/RecordingJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace LibraryTestData;

namespace {
// A parse error is recorded as a non-fatal test failure and the function still returns. The
// returned object is empty when parsing fails or the document is not an object.
QJsonObject parsed(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.constData();
    return document.object();
}

// Our writer puts one member per line, so each object's keys can be read off in
// file order; returns the first object whose keys are not ascending.
QString firstUnsortedObject(const QByteArray& json)
{
    // Captures the key of a line that opens with a quoted name followed by the writer's spaced
    // colon. Escaped characters are allowed inside the key, so an escaped quote does not end it.
    static const QRegularExpression member(QStringLiteral(R"re(^\s*"((?:[^"\\]|\\.)*)" : )re"));
    // Holds a stack of key lists, one for each object still open. Array brackets push nothing, so
    // a member line is credited to the innermost open object. Member lines outside any object are
    // ignored.
    QList<QStringList> open;
    for (const QByteArray& rawLine : json.split('\n')) {
        const QString line = QString::fromUtf8(rawLine);
        const QRegularExpressionMatch match = member.match(line);
        if (match.hasMatch() && !open.isEmpty()) {
            QStringList& keys = open.last();
            // Keys are compared as UTF-8 bytes, so the check demands byte order. An equal pair,
            // meaning a duplicate key, also counts as unsorted. For example, "title" followed by
            // "startedAt" returns "title before startedAt".
            if (!keys.isEmpty() && !(keys.last().toUtf8() < match.captured(1).toUtf8()))
                return keys.last() + QStringLiteral(" before ") + match.captured(1);
            keys.append(match.captured(1));
        }
        // A member whose value opens an object was recorded above before its own object is pushed
        // here, so that key belongs to the parent. A line starting with } pops the innermost
        // object.
        const QString trimmed = line.trimmed();
        if (trimmed.endsWith(QLatin1Char('{')))
            open.append(QStringList());
        if (trimmed.startsWith(QLatin1Char('}')))
            open.removeLast();
    }
    return {};
}

// Notes with every field set. It includes one untimed topic, one bare action item and an
// explicitly empty keyTakeaways list, so absent fields and empty-but-present fields are both
// exercised.
MeetingNotes fullNotes()
{
    MeetingNotes notes;
    notes.summary = QStringLiteral("We agreed on the plan.");
    MeetingNotes::Topic timed;
    timed.title = QStringLiteral("Budget");
    timed.bullets = {QStringLiteral("Up 5%"), QStringLiteral("Review in May")};
    timed.timeRange = TimeRange{12.5, 300};
    MeetingNotes::Topic untimed;
    untimed.title = QStringLiteral("Hiring");
    notes.topics = {timed, untimed};
    notes.decisions = {QStringLiteral("Ship on Friday")};
    MeetingNotes::ActionItem item;
    item.description = QStringLiteral("Send the deck");
    item.assignee = QStringLiteral("Ana");
    item.due = QStringLiteral("Monday");
    item.timeRange = TimeRange{60, 75.25};
    MeetingNotes::ActionItem bare;
    bare.description = QStringLiteral("Book a room");
    notes.actionItems = {item, bare};
    notes.nextSteps = {QStringLiteral("Follow up")};
    notes.generatedAt = utc(2025, 3, 14, 10, 0, 1);
    notes.provider = QStringLiteral("Claude");
    notes.keyTakeaways = QStringList{};
    notes.templateRaw = QStringLiteral("briefing");
    return notes;
}

// A recording with every field set. participants and userNotes are present but empty, one chat
// message has no provider, and one segment has no speaker.
Recording fullRecording()
{
    // The title mixes quotes, a slash, a newline, a tab, non-Latin-1 letters and a character
    // outside the basic plane, so both escaping and UTF-8 encoding are exercised.
    Recording recording = meeting(QStringLiteral("Café \"sync\" / plan\n\tß ✓ 😀"));
    recording.endedAt = utc(2025, 3, 14, 10, 0, 0);
    recording.transcript = QStringLiteral("Hello there. Yes.");
    recording.transcriptLanguage = QStringLiteral("en");
    recording.transcriptSource = TranscriptionSource::localWhisper;
    ChatMessage question;
    question.role = ChatMessage::Role::user;
    question.content = QStringLiteral("What did we decide?");
    question.timestamp = utc(2025, 3, 14, 11);
    ChatMessage answer;
    answer.role = ChatMessage::Role::assistant;
    answer.content = QStringLiteral("To ship on Friday.");
    answer.timestamp = utc(2025, 3, 14, 11, 0, 5);
    answer.provider = QStringLiteral("OpenAI GPT");
    recording.chatHistory = QList<ChatMessage>{question, answer};
    recording.participants = QStringList{};
    recording.notes = fullNotes();
    recording.notesPrompt = QStringLiteral("Focus on money.");
    recording.mediaFilename = QStringLiteral("recording.m4a");
    recording.segments = QList<TranscriptSegment>{segment(QStringLiteral("Hello there."), 0, 1.5, QStringLiteral("S1")),
                                                  segment(QStringLiteral("Yes."), 1.5, 2)};
    // "Speaker 10" sorts before "Speaker 2" by bytes, which tests the sorted-key rule on
    // speakerNames. One speaker maps to an empty name.
    recording.speakerNames = SpeakerNames{{QStringLiteral("Speaker 2"), QStringLiteral("Bo")},
                                          {QStringLiteral("Speaker 10"), QStringLiteral("Cy")},
                                          {QStringLiteral("S1"), QString()}};
    recording.userNotes = QString();
    recording.userNotesLanguage = QStringLiteral("de");
    return recording;
}

// Ids of notes items and segments are never stored; take them over so that the
// remaining fields can be compared as a whole.
void adoptItemIds(Recording& read, const Recording& written)
{
    // Requires notes and segments to be present in both records, with the written lists at least
    // as long as the read ones, as they are after a round trip.
    for (qsizetype i = 0; i < read.notes->topics.size(); ++i)
        read.notes->topics[i].id = written.notes->topics[i].id;
    for (qsizetype i = 0; i < read.notes->actionItems.size(); ++i)
        read.notes->actionItems[i].id = written.notes->actionItems[i].id;
    for (qsizetype i = 0; i < read.segments->size(); ++i)
        (*read.segments)[i].id = written.segments->at(i).id;
}

// Only JsonDecodeError becomes false. Any other exception propagates and fails the test.
bool decodes(const QByteArray& json)
{
    try {
        RecordingJson::decode(json);
        return true;
    } catch (const JsonDecodeError&) {
        return false;
    }
}
}

TEST(RecordingJson, MinimalRecordHasExactlyTheRequiredMembers)
{
    Recording recording = meeting(QStringLiteral("Standup"));
    recording.id = QUuid(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
    const QByteArray json = RecordingJson::encode(recording);

    // keys() returns keys in sorted order, so this checks only the set of members. The startsWith
    // check below pins the real order, the two-space indent and the upper-case id text.
    EXPECT_EQ(parsed(json).keys(), (QStringList{"id", "startedAt", "title"}));
    EXPECT_TRUE(json.startsWith("{\n  \"id\" : \"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\",\n")) << json.constData();
    EXPECT_TRUE(json.contains("\"startedAt\" : \"2025-03-14T09:26:53Z\"")) << json.constData();
    // A minimal record compares equal after a round trip because it has no notes items or
    // segments, whose ids are regenerated on read.
    EXPECT_EQ(RecordingJson::decode(json), recording);
}

TEST(RecordingJson, FullRecordRoundTripsWithSortedKeysAtEveryLevel)
{
    const Recording written = fullRecording();
    const QByteArray json = RecordingJson::encode(written);

    // An empty result means the keys of every object appear in ascending byte order.
    EXPECT_EQ(firstUnsortedObject(json), QString()) << json.constData();
    const QJsonObject object = parsed(json);
    // The three required members plus the thirteen optional fields fullRecording sets make
    // sixteen. The empty participants list and empty userNotes still count.
    EXPECT_EQ(object.keys().size(), 16);
    EXPECT_EQ(object.value("participants"), QJsonArray());
    EXPECT_EQ(object.value("userNotes"), QString());
    EXPECT_EQ(object.value("transcriptSource"), QStringLiteral("localWhisper"));
    // A message without its engine is written as before engines were kept.
    EXPECT_EQ(object.value("chatHistory")[0].toObject().keys(), (QStringList{"content", "id", "role", "timestamp"}));
    EXPECT_EQ(object.value("chatHistory")[1].toObject().keys(),
              (QStringList{"content", "id", "provider", "role", "timestamp"}));
    EXPECT_EQ(object.value("chatHistory")[1]["provider"], QStringLiteral("OpenAI GPT"));
    EXPECT_EQ(object.value("chatHistory")[1]["role"], QStringLiteral("assistant"));
    // The second segment has no speaker, and no speakerId key is written for it, not even a null.
    const QJsonObject untimedSegment = object.value("segments")[1].toObject();
    EXPECT_EQ(untimedSegment.keys(), (QStringList{"end", "start", "text"}));
    // The untimed topic and the bare action item drop their absent members, and item ids never
    // appear at any level.
    EXPECT_EQ(object.value("notes")["topics"][1].toObject().keys(), (QStringList{"bullets", "title"}));
    EXPECT_EQ(object.value("notes")["actionItems"][1].toObject().keys(), (QStringList{"description"}));

    Recording read = RecordingJson::decode(json);
    // Decoding gives segments and notes items new ids. The records therefore differ until
    // adoptItemIds copies the written ids over.
    EXPECT_NE(read.segments->at(0).id, written.segments->at(0).id);
    EXPECT_NE(read.notes->topics.at(0).id, written.notes->topics.at(0).id);
    EXPECT_NE(read, written);
    adoptItemIds(read, written);
    EXPECT_EQ(read, written);
    // Present-but-empty values must stay present, not turn into absent ones.
    EXPECT_TRUE(read.participants.has_value());
    EXPECT_TRUE(read.userNotes.has_value());
}

TEST(RecordingJson, DatesLoseTheirFractionOfASecond)
{
    Recording recording = meeting(QStringLiteral("Standup"));
    // The time is 900 ms past the second, and the text form has no fraction. It reads back as
    // 09:26:53, truncated rather than rounded to :54, and so no longer equals the original.
    recording.startedAt = QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53, 900), Qt::UTC);
    const QByteArray json = RecordingJson::encode(recording);

    EXPECT_TRUE(json.contains("\"2025-03-14T09:26:53Z\"")) << json.constData();
    const Recording read = RecordingJson::decode(json);
    EXPECT_EQ(read.startedAt, utc(2025, 3, 14, 9, 26, 53));
    EXPECT_NE(read, recording);
}

TEST(RecordingJson, DateTextForms)
{
    const struct {
        const char* text;
        std::optional<QDateTime> date;
    } cases[] = {
        {"2025-03-14T09:26:53Z", utc(2025, 3, 14, 9, 26, 53)},
        {"2024-02-29T23:59:59Z", utc(2024, 2, 29, 23, 59, 59)},
        {"1969-07-20T20:17:40Z", utc(1969, 7, 20, 20, 17, 40)},
        {"0001-01-01T00:00:00Z", utc(1, 1, 1)},
        {"9999-12-31T23:59:59Z", utc(9999, 12, 31, 23, 59, 59)},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-03-14T24:00:00Z", std::nullopt},
        {"2025-03-14T09:26:60Z", std::nullopt},
        {"2025-03-14T09:26:53.500Z", std::nullopt},
        {"2025-03-14T09:26:53+01:00", std::nullopt},
        {"2025-03-14 09:26:53Z", std::nullopt},
        {"2025-03-1xT09:26:53Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.date) {
            // Every accepted text also round-trips through formatDate to the identical string.
            // Invalid calendar days, month 13, hour 24, second 60, fractions, offsets, a space
            // separator, non-digits and empty text all throw instead.
            EXPECT_EQ(RecordingJson::parseDate(QString::fromLatin1(c.text)), *c.date);
            EXPECT_EQ(RecordingJson::formatDate(*c.date), QString::fromLatin1(c.text));
        } else {
            EXPECT_THROW(RecordingJson::parseDate(QString::fromLatin1(c.text)), JsonDecodeError);
        }
    }

    // Before the epoch the whole second at or before the instant is written;
    // dates beyond four-digit years are kept at the last one so that they read back.
    EXPECT_EQ(RecordingJson::formatDate(QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 500), Qt::UTC)),
              QStringLiteral("1969-12-31T23:59:59Z"));
    // Year 12000 is clamped to the last second of 9999, the latest instant the accepted form can
    // hold.
    EXPECT_EQ(RecordingJson::formatDate(utc(12000, 1, 1)), QStringLiteral("9999-12-31T23:59:59Z"));
    // A time with an offset is converted before formatting. For example, 10:26:53 at UTC+1 is
    // written as 09:26:53Z.
    EXPECT_EQ(RecordingJson::formatDate(QDateTime(QDate(2025, 3, 14), QTime(10, 26, 53), QTimeZone(3600))),
              QStringLiteral("2025-03-14T09:26:53Z"));
}

TEST(RecordingJson, ReadingRules)
{
    const QUuid id = randomUuid();
    // A complete, valid chat message. Cases drop its closing brace with chopped(1) so that further
    // members can be added inside it.
    const QByteArray goodChat = R"({"id": "7F1E9A3C-1B2D-4C5E-8F6A-0B1C2D3E4F5A", "role": "user", "content": "Hi",)"
                                R"( "timestamp": "2025-03-14T09:30:00Z"})";
    // Unknown members are ignored whatever their size or depth, even integers beyond 64 bits,
    // numbers beyond a double, or nesting thousands of levels deep. Known members are checked
    // strictly: a missing or mistyped required member, an id that is not an unbraced UUID, an
    // unknown enum value or a wrongly shaped list rejects the whole file. Tolerance differs by
    // field: a null provider is accepted but a numeric one rejects the file.
    const struct {
        const char* name;
        QByteArray json;
        bool accepted;
    } cases[] = {
        {"only the required members", metadata(id), true},
        {"lower-case id", metadata(id).replace(uuidText(id).toLatin1(), uuidText(id).toLower().toLatin1()), true},
        {"unknown members at every level", metadata(id, R"(, "colour": {"a": [1, null]}, "chatHistory": [)"
                                                            + goodChat.chopped(1) + R"(, "mood": 3}])"), true},
        {"null optional members", metadata(id, R"(, "transcriptSource": null, "notes": null, "segments": null)"), true},
        {"byte-order mark", "\xEF\xBB\xBF" + metadata(id), true},
        {"unknown integer beyond 64 bits", metadata(id, R"(, "big": 123456789012345678901234567890)"), true},
        {"unknown negative integer beyond 64 bits", metadata(id, R"(, "big": [-99999999999999999999])"), true},
        {"unknown number beyond a double", metadata(id, R"(, "huge": 1e400)"), true},
        {"unknown member nested 5000 deep", metadata(id, ", \"deep\": " + QByteArray(5000, '[') + QByteArray(5000, ']')), true},
        {"unknown deep member inside a chat message",
         metadata(id, ", \"chatHistory\": [" + goodChat.chopped(1) + ", \"x\": " + QByteArray(3000, '{').replace("{", "{\"k\":")
                          + "1" + QByteArray(3000, '}') + "}]"),
         true},
        {"segment time beyond 64 bits", metadata(id, R"(, "segments": [{"text": "Hi", "start": 0, "end": 99999999999999999999}])"),
         false},
        {"participants nested too deep", metadata(id, ", \"participants\": " + QByteArray(2000, '[') + QByteArray(2000, ']')), false},
        {"missing id", R"({"title": "T", "startedAt": "2025-03-14T09:26:53Z"})", false},
        {"missing title", "{\"id\": \"" + uuidText(id).toLatin1() + R"(", "startedAt": "2025-03-14T09:26:53Z"})", false},
        {"missing startedAt", "{\"id\": \"" + uuidText(id).toLatin1() + R"(", "title": "T"})", false},
        {"null title", metadata(id).replace("\"Standup\"", "null"), false},
        {"numeric title", metadata(id).replace("\"Standup\"", "7"), false},
        {"id that is no UUID", metadata(id).replace(uuidText(id).toLatin1(), "not-a-uuid"), false},
        {"braced id", metadata(id).replace(uuidText(id).toLatin1(), "{" + uuidText(id).toLatin1() + "}"), false},
        {"unreadable startedAt", metadata(id, {}, "2025-03-14"), false},
        {"unreadable endedAt", metadata(id, R"(, "endedAt": "yesterday")"), false},
        {"unknown transcriptSource", metadata(id, R"(, "transcriptSource": "cloud")"), false},
        {"participants not a list", metadata(id, R"(, "participants": "Ana")"), false},
        {"participant not a string", metadata(id, R"(, "participants": ["Ana", 2])"), false},
        {"speaker name not a string", metadata(id, R"(, "speakerNames": {"S1": 3})"), false},
        {"chat role system", metadata(id, ", \"chatHistory\": [" + QByteArray(goodChat).replace("user", "system") + "]"),
         false},
        {"chat reply naming its engine", metadata(id, ", \"chatHistory\": [" + goodChat.chopped(1) + R"(, "provider": "Claude"}])"),
         true},
        {"chat reply with a null engine", metadata(id, ", \"chatHistory\": [" + goodChat.chopped(1) + R"(, "provider": null}])"),
         true},
        {"chat reply with an engine that is no text",
         metadata(id, ", \"chatHistory\": [" + goodChat.chopped(1) + R"(, "provider": 4}])"), false},
        {"chat message without timestamp",
         metadata(id, R"(, "chatHistory": [{"id": "7F1E9A3C-1B2D-4C5E-8F6A-0B1C2D3E4F5A", "role": "user", "content": "Hi"}])"),
         false},
        {"segment without end", metadata(id, R"(, "segments": [{"text": "Hi", "start": 0}])"), false},
        {"segment start as text", metadata(id, R"(, "segments": [{"text": "Hi", "start": "0", "end": 1}])"), false},
        {"notes without nextSteps", metadata(id, R"(, "notes": {"summary": "", "topics": [], "decisions": [],)"
                                                  R"( "actionItems": [], "openQuestions": [],)"
                                                  R"( "generatedAt": "2025-03-14T09:26:53Z", "provider": "X"}})"),
         false},
        {"mediaFilename not a string", metadata(id, R"(, "mediaFilename": 5)"), false},
        {"a list at the top", "[" + metadata(id) + "]", false},
        {"broken JSON", metadata(id).chopped(1), false},
        {"invalid UTF-8", metadata(id).replace("Standup", "Stand\xff"), false},
    };
    // decodes hides the exception, so the case name and the JSON text are printed to show which
    // rule failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodes(c.json), c.accepted) << c.json.constData();
    }
}

TEST(RecordingJson, TextsThatLookLikeOutlyingValuesStayAsTheyAre)
{
    // An outlying unknown member makes the reader look through the whole text;
    // strings with brackets and long digit runs must come through unchanged.
    const QString title = QStringLiteral("[[{ 123456789012345678901234567890 \\\" }]]");
    // The title holds brackets, a 30-digit run and a backslash followed by a quote. In the JSON
    // these become an escaped backslash and an escaped quote. Decode must return the original
    // characters even though the oversized unknown "big" member is present.
    const QByteArray json = metadata(randomUuid(), R"(, "big": 123456789012345678901234567890)")
                                .replace("\"Standup\"", "\"[[{ 123456789012345678901234567890 \\\\\\\" }]]\"");
    EXPECT_EQ(RecordingJson::decode(json).title, title);
}

TEST(RecordingJson, OptionalMembersReadAsAbsentOrPresent)
{
    const QUuid id = randomUuid();
    // An explicit null for an optional member reads as absent, the same as leaving it out.
    const Recording nulls = RecordingJson::decode(metadata(id, R"(, "transcriptSource": null, "userNotes": null)"));
    EXPECT_FALSE(nulls.transcriptSource.has_value());
    EXPECT_FALSE(nulls.userNotes.has_value());

    // The empty speakerNames object reads as an empty value, and integer segment times read as
    // doubles.
    const Recording read = RecordingJson::decode(metadata(
        id, R"(, "transcriptSource": "openAIAPI", "speakerNames": {}, "segments": [{"text": "Hi", "start": 3, "end": 4.5}])"));
    EXPECT_EQ(read.transcriptSource, TranscriptionSource::openAIAPI);
    EXPECT_EQ(read.speakerNames, SpeakerNames());
    ASSERT_EQ(read.segments->size(), 1);
    EXPECT_EQ(read.segments->at(0).start, 3.0);
    EXPECT_EQ(read.segments->at(0).end, 4.5);

    // Members the record does not define are dropped on the next write.
    const Recording extra = RecordingJson::decode(metadata(id, R"(, "colour": "blue")"));
    // Unknown members are not kept anywhere, so decoding and then encoding drops them.
    EXPECT_FALSE(RecordingJson::encode(extra).contains("colour"));
}

TEST(RecordingJson, MediaFilenameThatLeavesTheFolderReadsAsAbsent)
{
    const QUuid id = randomUuid();
    const struct {
        const char* stored;
        bool kept;
    } cases[] = {
        {"recording.m4a", true}, {"interview 2.MOV", true}, {"..hidden", true},
        {"", false},  {".", false},  {"..", false},  {"../other/recording.mp4", false},
        {"/etc/passwd", false},  {"sub/recording.mp4", false},
    };
    // Only a bare file name survives. Empty text, ".", "..", any name with a slash and absolute
    // paths read as absent, while a name that merely starts with two dots is kept. A rejected name
    // never rejects the whole recording.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const Recording read =
            RecordingJson::decode(metadata(id, ", \"mediaFilename\": \"" + QByteArray(c.stored) + "\""));
        EXPECT_EQ(read.mediaFilename.has_value(), c.kept);
    }
}

TEST(RecordingJson, SegmentSpeakerIsTolerantAndNeverWrittenAsNull)
{
    const QUuid id = randomUuid();
    // A missing, null or non-text speakerId all read as no speaker, without rejecting the file.
    for (const QByteArray& speaker : {QByteArray(), QByteArray(R"(, "speakerId": null)"), QByteArray(R"(, "speakerId": 4)")}) {
        const Recording read = RecordingJson::decode(
            metadata(id, R"(, "segments": [{"text": "Hi", "start": 0, "end": 1)" + speaker + "}]"));
        EXPECT_FALSE(read.segments->at(0).speakerId.has_value()) << speaker.constData();
    }

    Recording recording = meeting(QStringLiteral("Standup"));
    recording.segments = QList<TranscriptSegment>{segment(QStringLiteral("Hi"), 0, 1)};
    const QByteArray json = RecordingJson::encode(recording);
    // A segment with no speaker gets no speakerId key at all.
    EXPECT_FALSE(json.contains("speakerId"));
    EXPECT_EQ(parsed(json).value("segments")[0].toObject().keys(), (QStringList{"end", "start", "text"}));
}

TEST(RecordingJson, NumbersJsonCannotHoldAreWrittenAsZero)
{
    Recording recording = meeting(QStringLiteral("Standup"));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    recording.segments = QList<TranscriptSegment>{segment(QStringLiteral("Hi"), nan, infinity)};
    MeetingNotes notes = fullNotes();
    notes.topics[0].timeRange = TimeRange{-infinity, 2};
    recording.notes = notes;

    // NaN and the infinities have no JSON number form, so encode writes 0 in their place. Start,
    // end and the topic's start therefore read back as 0, while the finite end of 2 is kept.
    const Recording read = RecordingJson::decode(RecordingJson::encode(recording));
    EXPECT_EQ(read.segments->at(0).start, 0.0);
    EXPECT_EQ(read.segments->at(0).end, 0.0);
    EXPECT_EQ(read.notes->topics[0].timeRange, (TimeRange{0, 2}));
}

namespace {
// Encoded fullNotes parsed back into an object. It serves as a valid base from which single
// members are removed or replaced.
QJsonObject notesObject()
{
    return parsed(RecordingJson::encode(fullNotes()));
}

// An undefined value leaves timeRange out entirely. Any other value, null included, is inserted as
// given. Both of fullNotes' topics are replaced by this single one.
QByteArray withTopic(const QJsonValue& timeRange)
{
    QJsonObject notes = notesObject();
    QJsonObject topic{{"title", "Budget"}, {"bullets", QJsonArray()}};
    if (!timeRange.isUndefined())
        topic.insert("timeRange", timeRange);
    notes.insert("topics", QJsonArray{topic});
    return QJsonDocument(notes).toJson();
}

// Replaces both of fullNotes' action items with the given item alone.
QByteArray withActionItem(const QJsonObject& item)
{
    QJsonObject notes = notesObject();
    notes.insert("actionItems", QJsonArray{item});
    return QJsonDocument(notes).toJson();
}
}

TEST(MeetingNotesJson, EveryRequiredKeyIsRequired)
{
    // Each of the eight required notes members must be present and non-null. Both removing it and
    // setting it to null make decodeNotes throw.
    for (const char* key : {"summary", "topics", "decisions", "actionItems", "openQuestions", "nextSteps",
                               "generatedAt", "provider"}) {
        QJsonObject missing = notesObject();
        missing.remove(QLatin1String(key));
        EXPECT_THROW(RecordingJson::decodeNotes(QJsonDocument(missing).toJson()), JsonDecodeError) << key;
        QJsonObject null = notesObject();
        null.insert(QLatin1String(key), QJsonValue::Null);
        EXPECT_THROW(RecordingJson::decodeNotes(QJsonDocument(null).toJson()), JsonDecodeError) << key;
    }
}

TEST(MeetingNotesJson, OptionalAndTolerantFields)
{
    QJsonObject notes = notesObject();
    notes.remove("keyTakeaways");
    notes.remove("templateRaw");
    notes.insert("decisions", QJsonArray());
    MeetingNotes read = RecordingJson::decodeNotes(QJsonDocument(notes).toJson());
    // keyTakeaways and templateRaw may be left out and then read as absent. An empty decisions
    // list is still accepted.
    EXPECT_FALSE(read.keyTakeaways.has_value());
    EXPECT_FALSE(read.templateRaw.has_value());
    EXPECT_TRUE(read.decisions.isEmpty());

    notes.insert("keyTakeaways", QJsonValue::Null);
    EXPECT_FALSE(RecordingJson::decodeNotes(QJsonDocument(notes).toJson()).keyTakeaways.has_value());
    notes.insert("keyTakeaways", "one takeaway");
    // keyTakeaways may be null, but a plain string in place of a list rejects the notes.
    EXPECT_THROW(RecordingJson::decodeNotes(QJsonDocument(notes).toJson()), JsonDecodeError);

    // A timeRange that is missing, null, empty, has no end, has a text end or is plain text reads
    // as absent and does not reject the notes. Only a numeric start and end give a range, as the
    // check below shows.
    for (const QJsonValue& unreadable : {QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Null),
                                         QJsonValue(QJsonObject()), QJsonValue(QJsonObject{{"start", 5}}),
                                         QJsonValue(QJsonObject{{"start", 5}, {"end", "6"}}), QJsonValue("0:05")}) {
        const MeetingNotes topicRead = RecordingJson::decodeNotes(withTopic(unreadable));
        EXPECT_FALSE(topicRead.topics[0].timeRange.has_value()) << QJsonDocument(QJsonArray{unreadable}).toJson().constData();
    }
    EXPECT_EQ(RecordingJson::decodeNotes(withTopic(QJsonObject{{"start", 5}, {"end", 7.5}})).topics[0].timeRange,
              (TimeRange{5, 7.5}));

    const MeetingNotes itemRead =
        RecordingJson::decodeNotes(withActionItem({{"description", "Call"}, {"assignee", 42}, {"due", QJsonArray()}}));
    EXPECT_FALSE(itemRead.actionItems[0].assignee.has_value());
    EXPECT_FALSE(itemRead.actionItems[0].due.has_value());
    EXPECT_THROW(RecordingJson::decodeNotes(withActionItem({{"assignee", "Ana"}})), JsonDecodeError);
}

TEST(MeetingNotesJson, WritingLeavesOutAbsentFieldsAndIds)
{
    const QJsonObject notes = notesObject();
    // keys() sorts, so this checks the set of members. Both optional members are written because
    // fullNotes sets them, and no id appears.
    EXPECT_EQ(notes.keys(), (QStringList{"actionItems", "decisions", "generatedAt", "keyTakeaways", "nextSteps",
                                         "openQuestions", "provider", "summary", "templateRaw", "topics"}));
    EXPECT_EQ(notes.value("topics")[0].toObject().keys(), (QStringList{"bullets", "timeRange", "title"}));
    EXPECT_EQ(notes.value("topics")[1].toObject().keys(), (QStringList{"bullets", "title"}));
    EXPECT_EQ(notes.value("actionItems")[0].toObject().keys(), (QStringList{"assignee", "description", "due", "timeRange"}));
    // An empty keyTakeaways list is written as [] rather than left out.
    EXPECT_EQ(notes.value("keyTakeaways"), QJsonArray());
}

TEST(MeetingNotesJson, EveryReadGivesNewIds)
{
    const QByteArray json = RecordingJson::encode(fullNotes());
    const MeetingNotes first = RecordingJson::decodeNotes(json);
    const MeetingNotes second = RecordingJson::decodeNotes(json);
    // Ids are not stored, so each decode makes new ones, and two decodes of the same text compare
    // unequal. A copy keeps the ids of its source and equals it.
    EXPECT_NE(first.topics[0].id, second.topics[0].id);
    EXPECT_NE(first.actionItems[0].id, second.actionItems[0].id);
    EXPECT_NE(first, second);
    const MeetingNotes copy = first;
    EXPECT_EQ(copy, first);
}

TEST(MeetingNotesJson, CritiqueAndClarificationQuestion)
{
    const Critique critique = RecordingJson::decodeCritique(R"({"section": "Summary", "issue": "Too long"})");
    EXPECT_EQ(critique.section, QStringLiteral("Summary"));
    EXPECT_FALSE(critique.suggestion.has_value());
    // A suggestion that is not text reads as absent. A critique without issue throws.
    EXPECT_FALSE(RecordingJson::decodeCritique(R"({"section": "S", "issue": "I", "suggestion": 5})").suggestion);
    EXPECT_EQ(RecordingJson::decodeCritique(R"({"section": "S", "issue": "I", "suggestion": "Cut"})").suggestion,
              QStringLiteral("Cut"));
    EXPECT_THROW(RecordingJson::decodeCritique(R"({"section": "S"})"), JsonDecodeError);

    const ClarificationQuestion question =
        RecordingJson::decodeClarificationQuestion(R"({"question": "Who?", "context": "At 3:00", "suggestedAnswer": null})");
    EXPECT_EQ(question.question, QStringLiteral("Who?"));
    EXPECT_FALSE(question.suggestedAnswer.has_value());
    EXPECT_THROW(RecordingJson::decodeClarificationQuestion(R"({"question": "Who?"})"), JsonDecodeError);
    // decodeCritique also makes a fresh id on every call.
    EXPECT_NE(RecordingJson::decodeCritique(R"({"section": "S", "issue": "I"})").id,
              RecordingJson::decodeCritique(R"({"section": "S", "issue": "I"})").id);
}
