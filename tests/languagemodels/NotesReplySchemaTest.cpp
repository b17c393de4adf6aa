/*
 * Checks how a notes reply turns into MeetingNotes, and the JSON schema the models are given.
 * RawMeetingNotes::decode requires only a string summary; every list fails on its own, so one bad
 * element empties only its own list. makeMeetingNotes keeps most text as it is, drops blank key
 * takeaways, stamps the time and gives new ids on every call. The on-device decoder reads a
 * camelCase record with stricter required members, and its result maps the same way.
 */
#include "languagemodels/NotesReplySchema.h"
#include "languagemodels/OnDeviceNotesService.h"
#include "platform/JsonDecoding.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Takes the literal as raw bytes, so "" reaches the decoder as an empty array.
RawMeetingNotes decode(const char* json)
{
    return RawMeetingNotes::decode(QByteArray(json));
}

TEST(RawMeetingNotes, OnlySummaryIsRequired)
{
    const RawMeetingNotes raw = decode(R"({"summary":"S"})");
    EXPECT_EQ(raw.summary, QStringLiteral("S"));
    EXPECT_TRUE(raw.topics.isEmpty());
    EXPECT_TRUE(raw.actionItems.isEmpty());
    EXPECT_FALSE(raw.keyTakeaways.has_value());

    // Each input lacks a string summary or is not a JSON object: missing, null, number, array,
    // invalid text, empty input. Each must throw JsonDecodingError.
    for (const char* bad : {R"({"topics":[]})", R"({"summary":null})", R"({"summary":3})", "[]", "not json", ""})
        EXPECT_THROW(decode(bad), JsonDecodingError) << bad;
}

TEST(RawMeetingNotes, OneBadElementEmptiesOnlyItsOwnList)
{
    // Each list breaks in its own way. The topic without bullets empties topics, and the number 7
    // empties decisions. A null assignee and an unknown "extra" key are both accepted. Null or
    // object lists become empty, and a number for key_takeaways leaves the field absent. "Summary"
    // is ignored because key matching is case-sensitive.
    const RawMeetingNotes raw = decode(R"({
        "summary": "S",
        "topics": [{"title": "A", "bullets": ["a"]}, {"title": "B"}],
        "decisions": ["D1", 7],
        "action_items": [{"description": "Do", "assignee": null}, {"description": "Call", "due": "mañana", "extra": 1}],
        "open_questions": null,
        "next_steps": {"not": "a list"},
        "key_takeaways": 12,
        "Summary": "ignored"
    })");
    EXPECT_TRUE(raw.topics.isEmpty());
    EXPECT_TRUE(raw.decisions.isEmpty());
    ASSERT_EQ(raw.actionItems.size(), 2);
    // The first item's assignee is null and the second has no assignee key at all; both decode to
    // no value.
    EXPECT_FALSE(raw.actionItems[0].assignee.has_value());
    EXPECT_FALSE(raw.actionItems[1].assignee.has_value());
    EXPECT_EQ(raw.actionItems[1].due, QStringLiteral("mañana"));
    EXPECT_TRUE(raw.openQuestions.isEmpty());
    EXPECT_TRUE(raw.nextSteps.isEmpty());
    EXPECT_FALSE(raw.keyTakeaways.has_value());
}

TEST(MakeMeetingNotes, MapsAndFiltersOnlyTakeaways)
{
    // Every value is empty or blank to show what mapping keeps and what it drops.
    const RawMeetingNotes raw = decode(R"({"summary":"","topics":[{"title":"","bullets":[]}],
        "decisions":[""],"action_items":[{"description":"Send","assignee":"","due":"fin de mes"}],
        "key_takeaways":["", "   ", "Ship the release", "\n", "\t"]})");
    const MeetingNotes notes = makeMeetingNotes(raw, QStringLiteral("Claude (m)"), NotesTemplate::keyTakeaways);
    EXPECT_EQ(notes.summary, QString());
    ASSERT_EQ(notes.topics.size(), 1);
    // The reply carries no time range, so mapped topics have none.
    EXPECT_FALSE(notes.topics[0].timeRange.has_value());
    EXPECT_EQ(notes.decisions, QStringList{QString()});
    // An empty assignee stays an empty string here; only the on-device decoder turns empty strings
    // into absent values.
    EXPECT_EQ(notes.actionItems[0].assignee, QString());
    // Empty, space-only and tab-only takeaways are dropped, while the newline-only entry is
    // expected to stay.
    EXPECT_EQ(notes.keyTakeaways, (QStringList{QStringLiteral("Ship the release"), QStringLiteral("\n")}));
    EXPECT_EQ(notes.provider, QStringLiteral("Claude (m)"));
    EXPECT_EQ(notes.templateRaw, QStringLiteral("keyTakeaways"));
    // generatedAt is the current UTC time at mapping; five seconds of slack allows for a slow run.
    EXPECT_LE(qAbs(notes.generatedAt.secsTo(QDateTime::currentDateTimeUtc())), 5);

    // Mapping the same raw reply twice gives new topic and action-item ids each time.
    const MeetingNotes again = makeMeetingNotes(raw, QStringLiteral("Claude (m)"), NotesTemplate::keyTakeaways);
    EXPECT_NE(again.topics[0].id, notes.topics[0].id);
    EXPECT_NE(again.actionItems[0].id, notes.actionItems[0].id);

    const RawMeetingNotes blank = decode(R"({"summary":"s","key_takeaways":["", "  "]})");
    // When every takeaway is blank, the field becomes absent rather than an empty list, whichever
    // template is passed.
    EXPECT_FALSE(makeMeetingNotes(blank, {}, NotesTemplate::briefing).keyTakeaways.has_value());
    // The no-break and typographic spaces are white space too; kept entries stay untrimmed.
    const RawMeetingNotes spaced = decode("{\"summary\":\"s\",\"key_takeaways\":[\"\u00a0\", \"\u2003\\t\", \" Ship \"]}");
    EXPECT_EQ(makeMeetingNotes(spaced, {}, NotesTemplate::briefing).keyTakeaways, QStringList{QStringLiteral(" Ship ")});
}

// The on-device model's record (camelCase, `detail`, empty strings for absent
// values) becomes the same reply and maps as every engine's does.
TEST(MakeMeetingNotes, TheOnDeviceRecordMapsLikeEveryOther)
{
    // In the on-device record, "detail" stands for the description. The empty assignee becomes
    // absent, but the due value " " is not empty and is kept. The tab-only takeaway is dropped by
    // the mapping.
    const QJsonObject record = QJsonDocument::fromJson(R"({"summary":"S","topics":[{"title":"T","bullets":["b"]}],
        "decisions":["d"],"actionItems":[{"detail":"Send","assignee":"","due":" "}],"openQuestions":[],
        "nextSteps":["n"],"keyTakeaways":["\t", "Ship"]})").object();
    const MeetingNotes notes = makeMeetingNotes(OnDeviceNotesService::decodeNotes(record),
                                                QStringLiteral("On-device (Apple Intelligence)"), NotesTemplate::briefing);
    EXPECT_EQ(notes.summary, QStringLiteral("S"));
    ASSERT_EQ(notes.topics.size(), 1);
    EXPECT_EQ(notes.topics[0].bullets, QStringList{QStringLiteral("b")});
    ASSERT_EQ(notes.actionItems.size(), 1);
    EXPECT_EQ(notes.actionItems[0].description, QStringLiteral("Send"));
    EXPECT_FALSE(notes.actionItems[0].assignee.has_value());
    EXPECT_EQ(notes.actionItems[0].due, QStringLiteral(" "));
    EXPECT_EQ(notes.nextSteps, QStringList{QStringLiteral("n")});
    EXPECT_EQ(notes.keyTakeaways, QStringList{QStringLiteral("Ship")});
    // Unlike RawMeetingNotes::decode, the on-device decoder throws when the members other than
    // summary are missing.
    EXPECT_THROW(OnDeviceNotesService::decodeNotes(QJsonObject{{"summary", "S"}}), JsonDecodingError);
}

TEST(MeetingNotesJSONSchema, IsTheSchemaTheModelsAreGiven)
{
    // Every property is required and extra properties are refused; nullable values are expressed
    // as a "null" type rather than by leaving them optional.
    const QJsonDocument expected = QJsonDocument::fromJson(R"({
      "type": "object",
      "properties": {
        "summary": {"type": "string", "description": "2-4 sentence overview of the meeting."},
        "topics": {"type": "array", "items": {"type": "object",
          "properties": {"title": {"type": "string"}, "bullets": {"type": "array", "items": {"type": "string"}}},
          "required": ["title", "bullets"], "additionalProperties": false}},
        "decisions": {"type": "array", "items": {"type": "string"}},
        "action_items": {"type": "array", "items": {"type": "object",
          "properties": {"description": {"type": "string"}, "assignee": {"type": ["string", "null"]},
                         "due": {"type": ["string", "null"]}},
          "required": ["description", "assignee", "due"], "additionalProperties": false}},
        "open_questions": {"type": "array", "items": {"type": "string"}},
        "next_steps": {"type": "array", "items": {"type": "string"}},
        "key_takeaways": {"type": "array", "items": {"type": "string"},
          "description": "Strategic insights — populated for the Key takeaways template; otherwise an empty array."}
      },
      "required": ["summary", "topics", "decisions", "action_items", "open_questions", "next_steps", "key_takeaways"],
      "additionalProperties": false
    })");
    ASSERT_TRUE(expected.isObject());
    // QJsonObject equality ignores key order but requires every type, description and required
    // entry to match exactly.
    EXPECT_EQ(meetingNotesJSONSchema(), expected.object());
}

}  // namespace
