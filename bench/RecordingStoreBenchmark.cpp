// Loading a large library and saving one meeting of it. The library is made once,
// in a temporary data folder: 1,000 meetings, each an hour long with about 900
// labelled transcript segments of some twelve words, the transcript text, notes
// and a short chat. Load runs on worker threads, so times are wall-clock.

#include "library/RecordingStore.h"
#include "platform/Folders.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {
constexpr int meetingCount = 1000;
constexpr int segmentsPerMeeting = 900;
constexpr double segmentSeconds = 4.0;

// Each benchmark takes only a State, so main points this at its local store before any benchmark
// runs; it stays valid only while main's library lives.
RecordingStore* store = nullptr;

// Builds meetings from one fixed-seed generator, so every run gets the same texts, speaker changes
// and notes. Only the ids from randomUuid differ between runs.
class MeetingMaker {
public:
    Recording make(int index)
    {
        Recording recording;
        recording.id = randomUuid();
        recording.title = QStringLiteral("Weekly planning %1").arg(index);
        // Each meeting starts one day (86400 s) after the previous one. The qint64 cast keeps
        // index times seconds wide.
        recording.startedAt = QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(index) * 86400);
        recording.endedAt = recording.startedAt.addSecs(3600);
        recording.transcriptLanguage = QStringLiteral("en");
        recording.transcriptSource = TranscriptionSource::localWhisper;
        recording.mediaFilename = QStringLiteral("recording.mp4");
        recording.participants = QStringList{"Ana Ruiz", "Bo Chen", "Cy Okafor", "Dee Novak"};
        recording.speakerNames = SpeakerNames{{"Speaker 1", "Ana"}, {"Speaker 2", "Bo"}, {"Speaker 3", "Cy"}};

        QList<TranscriptSegment> segments;
        segments.reserve(segmentsPerMeeting);
        QStringList texts;
        int speaker = 1;
        for (int i = 0; i < segmentsPerMeeting; ++i) {
            // About one segment in five draws a new speaker from 1 to 4, which may be the current
            // one again.
            if (pick(5) == 0)
                speaker = 1 + pick(4);
            TranscriptSegment segment;
            segment.text = sentence(12);
            // For example, segment 2 runs from 8.12 to 11.81 s and segment 3 starts at 12.12 s, so
            // there is a 0.31 s gap between segments. 900 segments fill the hour set by endedAt.
            segment.start = i * segmentSeconds + 0.12;
            segment.end = segment.start + segmentSeconds - 0.31;
            segment.speakerId = QStringLiteral("Speaker %1").arg(speaker);
            texts.append(segment.text);
            segments.append(segment);
        }
        recording.segments = segments;
        recording.transcript = texts.join(QLatin1Char(' '));
        recording.notes = notes();

        QList<ChatMessage> chat;
        for (int i = 0; i < 10; ++i) {
            ChatMessage message;
            // Even messages are 12-word user questions and odd ones are 60-word assistant replies,
            // so the ten messages alternate starting with the user.
            message.role = i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user;
            message.content = sentence(i % 2 ? 60 : 12);
            // The messages fall one minute apart, starting one minute after the meeting ends.
            message.timestamp = recording.endedAt->addSecs(60 * (i + 1));
            chat.append(message);
        }
        recording.chatHistory = chat;
        return recording;
    }

private:
    // Returns a value from 0 to count - 1 inclusive. A fresh distribution is made on each call,
    // but all draws share m_random, so the order of calls fixes the output.
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }

    QString sentence(int wordCount)
    {
        static const QStringList words{
            "we",       "should",  "ship",     "the",      "release", "before",  "Friday",   "because", "customers",
            "asked",    "about",   "pricing",  "roadmap",  "budget",  "design",  "review",   "meeting", "numbers",
            "quarter",  "growth",  "support",  "tickets",  "backlog", "sprint",  "estimate", "risk",    "deadline",
            "feedback", "team",    "hiring",   "contract", "vendor",  "server",  "latency",  "metrics", "dashboard"};
        QString text;
        for (int i = 0; i < wordCount; ++i) {
            if (i)
                text += QLatin1Char(' ');
            text += words[pick(int(words.size()))];
        }
        return text + QLatin1Char('.');
    }

    MeetingNotes notes()
    {
        MeetingNotes notes;
        notes.summary = sentence(80);
        for (int i = 0; i < 4; ++i) {
            MeetingNotes::Topic topic;
            topic.title = sentence(4);
            topic.bullets = {sentence(14), sentence(14), sentence(14)};
            // The four topics split the hour into 900-s quarters: 0–900, 900–1800, and so on.
            topic.timeRange = TimeRange{i * 900.0, (i + 1) * 900.0};
            notes.topics.append(topic);
        }
        for (int i = 0; i < 3; ++i) {
            MeetingNotes::ActionItem item;
            item.description = sentence(10);
            item.assignee = QStringLiteral("Bo");
            item.due = QStringLiteral("next Monday");
            // The action items cover 30-s windows starting at 0, 600 and 1200 s.
            item.timeRange = TimeRange{i * 600.0, i * 600.0 + 30};
            notes.actionItems.append(item);
        }
        notes.decisions = {sentence(12), sentence(12)};
        notes.openQuestions = {sentence(10)};
        notes.nextSteps = {sentence(10), sentence(10)};
        notes.generatedAt = QDateTime(QDate(2025, 3, 14), QTime(10, 5), Qt::UTC);
        notes.provider = QStringLiteral("Claude Sonnet");
        notes.templateRaw = QStringLiteral("briefing");
        return notes;
    }

    std::mt19937 m_random{20250314};
};

void loadLibrary(benchmark::State& state)
{
    // Each iteration reloads the whole library from the data folder. waitFor blocks until the
    // load's task completes.
    for (auto _ : state)
        QCoro::waitFor(store->load());
    // Set after the loop, so it reports how many meetings the last load produced.
    state.counters["meetings"] = double(store->recordings().size());
}
BENCHMARK(loadLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

void saveOneMeeting(benchmark::State& state)
{
    // Copied once outside the loop, so every iteration saves the same meeting. This needs a
    // non-empty library, which main's saves provide.
    const Recording recording = store->recordings().constFirst();
    for (auto _ : state)
        store->save(recording);
}
BENCHMARK(saveOneMeeting)->Unit(benchmark::kMillisecond)->UseRealTime();
}

int main(int argc, char** argv)
{
    QTemporaryDir dataHome;
    // Exits with 2 before anything is written if the temporary folder could not be made.
    if (!dataHome.isValid())
        return 2;
    QCoreApplication app(argc, argv);

    UserFolders folders;
    // The library lives in the temporary folder and disappears with dataHome when main returns.
    folders.data = dataHome.path();
    RecordingStore library(folders);
    store = &library;
    MeetingMaker maker;
    // The library is built before the benchmark library starts, so these 1,000 saves are never
    // part of a timing.
    for (int i = 0; i < meetingCount; ++i)
        library.save(maker.make(i));

    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows. Any argument left over ends the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
