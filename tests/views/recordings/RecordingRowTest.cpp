#include "support/AppTestSupport.h"

#include "views/common/FormatDate.h"
#include "views/recordings/RecordingRow.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {
const QDateTime start = QDateTime::fromString(QStringLiteral("2025-03-14T09:00:00Z"), Qt::ISODate);

QStringList tooltips(const Recording& recording)
{
    QStringList texts;
    for (const RecordingRow::Dot& dot : RecordingRow::dots(recording))
        texts.append(dot.toolTip);
    return texts;
}
}

TEST(RecordingRowTest, FactsLineShowsDateDurationAndParticipantsWhenPresent)
{
    const QString date = abbreviatedDate(start.toLocalTime().date());
    Recording unfinished = AppTest::meeting(QStringLiteral("Standup"), start);
    unfinished.participants = QStringList{};
    EXPECT_EQ(RecordingRow::factsTexts(unfinished), QStringList{date});
    EXPECT_EQ(RecordingRow::participantsText(unfinished), std::nullopt);

    Recording finished = AppTest::meeting(QStringLiteral("Review"), start, 5400.7);
    finished.participants = QStringList{QStringLiteral("Ana"), QStringLiteral("Ben"), QStringLiteral("Cy")};
    EXPECT_EQ(RecordingRow::factsTexts(finished), (QStringList{date, QStringLiteral("·"), QStringLiteral("1:30:00")}));
    EXPECT_EQ(RecordingRow::participantsText(finished), QStringLiteral("3"));
}

TEST(RecordingRowTest, PreviewPrefersTheSummaryThenTheTranscriptStart)
{
    const QString longText = QString(118, u'a') + QStringLiteral("e\u0301") + QStringLiteral("bcdef");  // é as two code points
    struct Case {
        std::optional<QString> summary;
        std::optional<QString> transcript;
        std::optional<QString> preview;
    };
    const Case cases[] = {
        {QStringLiteral("Decided to ship"), QStringLiteral("hello"), QStringLiteral("Decided to ship")},
        {QString(), longText, QString(118, u'a') + QStringLiteral("e\u0301b")},
        {std::nullopt, QStringLiteral("short transcript"), QStringLiteral("short transcript")},
        {QString(), QString(), std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& test : cases) {
        Recording recording = AppTest::meeting(QStringLiteral("M"), start, 60);
        if (test.summary) {
            recording.notes = MeetingNotes{};
            recording.notes->summary = *test.summary;
        }
        recording.transcript = test.transcript;
        EXPECT_EQ(RecordingRow::previewText(recording), test.preview);
    }
}

TEST(RecordingRowTest, DotsFollowTranscriptNotesAndChat)
{
    Recording recording = AppTest::meeting(QStringLiteral("M"), start, 60);
    recording.notes = MeetingNotes{};  // empty summary still counts as notes
    recording.chatHistory = QList<ChatMessage>{};
    recording.transcript = QString();
    EXPECT_EQ(tooltips(recording),
              (QStringList{QStringLiteral("No transcript yet"), QStringLiteral("Has notes"), QStringLiteral("No chat yet")}));

    recording.transcript = QStringLiteral("Hi");
    recording.notes.reset();
    recording.chatHistory = QList<ChatMessage>{ChatMessage{}};
    EXPECT_EQ(tooltips(recording),
              (QStringList{QStringLiteral("Has transcript"), QStringLiteral("No notes yet"), QStringLiteral("Has chat history")}));
}

TEST(RecordingRowTest, PulseIsDimmestHalfwayThroughItsPeriod)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_NEAR(RecordingRow::pulsePhase(reference), 0.5, 1e-9);
    EXPECT_NEAR(RecordingRow::pulsePhase(reference.addMSecs(450)), 1.0, 1e-9);
    EXPECT_NEAR(RecordingRow::pulsePhase(reference.addMSecs(1350)), 0.0, 1e-9);
    EXPECT_NEAR(RecordingRow::pulsePhase(reference.addMSecs(1800)), 0.5, 1e-9);
}

TEST(RecordingRowTest, StatusLineTexts)
{
    EXPECT_EQ(RecordingRow::workingText(RecordingRow::Status::transcribing), QStringLiteral("Transcribing…"));
    EXPECT_EQ(RecordingRow::workingText(RecordingRow::Status::generating), QStringLiteral("Generating notes…"));
    const Recording recording = AppTest::meeting(QStringLiteral("M"), start);
    EXPECT_EQ(RecordingRow::liveText(), QStringLiteral("Recording"));
    EXPECT_EQ(RecordingRow::liveElapsedText(recording, start.addSecs(754)), QStringLiteral("12:34"));
    EXPECT_EQ(RecordingRow::liveElapsedText(recording, start.addSecs(-5)), QStringLiteral("0:00"));
}
