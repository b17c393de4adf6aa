/*
 * Tests for the row widget that stands for one meeting in the list, built from a Recording and
 * from the capture, transcription and notes managers the fixture holds. Each test makes rows
 * through row() and checks what a row shows: its visible label texts, its preview text, the
 * tooltips of its status dots, and the phase of the recording pulse at given times.
 */
#include "AppTestSupport.h"

#include "app/RecordingRow.h"
#include "capture/CaptureManager.h"
#include "notes/MapReduceProgress.h"
#include "notes/NotesManager.h"
#include "platform/HttpClient.h"
#include "platform/SystemLanguageModel.h"
#include "transcription/TranscriptionManager.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {
class RecordingRowTest : public ::testing::Test {
protected:
    RecordingRow* row(const Recording& recording)
    {
        // Assigning m_row destroys the row from the previous call, so a pointer returned earlier
        // must not be used after the next call.
        m_row = std::make_unique<RecordingRow>(recording, capture, transcription, notes);
        return m_row.get();
    }

    CaptureManager capture;
    HttpClient http;
    // Members are built in declaration order, so http exists before the transcription and notes
    // managers that take it.
    TranscriptionManager transcription{http};
    MapReduceProgress mapReduceProgress;
    NotesManager notes{NotesEngines{http, SystemLanguageModel::standard(), mapReduceProgress}};
    // Declared after the managers, so it is destroyed before them; the row is built from those
    // managers.
    std::unique_ptr<RecordingRow> m_row;
    // A fixed instant keeps the tests repeatable; the expected date is still formatted from its
    // local date with the current locale, as the row shows it.
    const QDateTime start = QDateTime::fromString(QStringLiteral("2025-03-14T09:00:00Z"), Qt::ISODate);
};

// The texts come in the order findChildren returns the children, so expected lists follow the
// row's child order, not sorted order.
QStringList tooltips(const QWidget* widget)
{
    QStringList texts;
    for (const QWidget* child : widget->findChildren<QWidget*>())
        if (!child->toolTip().isEmpty())
            texts.append(child->toolTip());
    return texts;
}
}

TEST_F(RecordingRowTest, FactsLineShowsDateDurationAndParticipantsWhenPresent)
{
    const QString date = QLocale().toString(start.toLocalTime().date(), QLocale::ShortFormat);
    Recording unfinished = AppTest::meeting(QStringLiteral("Standup"), start);
    unfinished.participants = QStringList{};
    // With no duration and no participants, only the title and the date show, with no "·"
    // separators.
    EXPECT_EQ(AppTest::visibleLabelTexts(row(unfinished)), (QStringList{QStringLiteral("Standup"), date}));

    // 5400.7 s is shown as "1:30:00", with the fraction dropped, and three participants are shown
    // as the count "3".
    Recording finished = AppTest::meeting(QStringLiteral("Review"), start, 5400.7);
    finished.participants = QStringList{QStringLiteral("Ana"), QStringLiteral("Ben"), QStringLiteral("Cy")};
    EXPECT_EQ(AppTest::visibleLabelTexts(row(finished)),
              (QStringList{QStringLiteral("Review"), date, QStringLiteral("·"), QStringLiteral("1:30:00"),
                           QStringLiteral("·"), QStringLiteral("3")}));
}

TEST_F(RecordingRowTest, PreviewPrefersTheSummaryThenTheTranscriptStart)
{
    // 118 'a', then e with a combining accent (two code units), then "bcdef"; the expected preview
    // keeps the pair together and ends after the b, 121 code units.
    const QString longText = QString(118, u'a') + QStringLiteral("e\u0301") + QStringLiteral("bcdef");  // é as two code points
    struct Case {
        std::optional<QString> summary;
        std::optional<QString> transcript;
        std::optional<QString> preview;
    };
    // An empty summary falls through to the transcript, a null summary means no notes at all, and
    // empty or absent text on both sides gives no preview.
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
        EXPECT_EQ(row(recording)->previewText(), test.preview);
    }
}

TEST_F(RecordingRowTest, DotsFollowTranscriptNotesAndChat)
{
    Recording recording = AppTest::meeting(QStringLiteral("M"), start, 60);
    recording.notes = MeetingNotes{};  // empty summary still counts as notes
    // An empty chat list shows as "No chat yet", while a list holding one message shows as "Has
    // chat history".
    recording.chatHistory = QList<ChatMessage>{};
    recording.transcript = QString();
    EXPECT_EQ(tooltips(row(recording)),
              (QStringList{QStringLiteral("No transcript yet"), QStringLiteral("Has notes"), QStringLiteral("No chat yet")}));

    recording.transcript = QStringLiteral("Hi");
    recording.notes.reset();
    recording.chatHistory = QList<ChatMessage>{ChatMessage{}};
    EXPECT_EQ(tooltips(row(recording)),
              (QStringList{QStringLiteral("Has transcript"), QStringLiteral("No notes yet"), QStringLiteral("Has chat history")}));
}

TEST_F(RecordingRowTest, PulseIsDimmestHalfwayThroughItsPeriod)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // At the reference instant the phase is 0.5; 450 ms later it is 1.0, at 1350 ms it is 0.0, and
    // at 1800 ms it is 0.5 again.
    EXPECT_NEAR(RecordingPulse::phase(reference), 0.5, 1e-9);
    EXPECT_NEAR(RecordingPulse::phase(reference.addMSecs(450)), 1.0, 1e-9);
    EXPECT_NEAR(RecordingPulse::phase(reference.addMSecs(1350)), 0.0, 1e-9);
    EXPECT_NEAR(RecordingPulse::phase(reference.addMSecs(1800)), 0.5, 1e-9);
}
