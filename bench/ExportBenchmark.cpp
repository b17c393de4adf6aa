// Time to render a long meeting in each export format (the write itself is one
// atomic file write). The meeting: a three-hour transcript of about 27,000 words
// in one line per turn, full notes and a chat of 200 messages.
//   build/test/bench/export_benchmark
#include "BenchSupport.h"

#include "export/ExportWriter.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {
// Built once per benchmark, outside the timed loop, so only rendering is measured.
Recording longMeeting()
{
    Recording recording;
    recording.title = QStringLiteral("Quarterly planning — all hands");
    recording.startedAt = QDateTime(QDate(2025, 3, 14), QTime(9, 0));
    recording.endedAt = recording.startedAt.addSecs(3 * 3600);
    recording.participants = QStringList{QStringLiteral("Ana"), QStringLiteral("Bo"), QStringLiteral("Chloé")};
    recording.transcriptLanguage = QStringLiteral("en");
    QStringList turns;
    // Each of the 1800 turns becomes one line of the joined transcript, and every turn carries
    // accented letters, braces, angle brackets and an ampersand into each format's output.
    for (int i = 0; i < 1800; ++i)
        turns << QStringLiteral("Speaker %1: we looked at the numbers for région %2 and the {budget} is flat, "
                                "so let's keep hiring paused <for now> & revisit in May.")
                     .arg(i % 3)
                     .arg(i);
    recording.transcript = turns.join(u'\n');
    MeetingNotes notes;
    // The summary is the first five turns joined by spaces.
    notes.summary = turns.mid(0, 5).join(u' ');
    for (int i = 0; i < 20; ++i) {
        notes.decisions << QStringLiteral("Decision %1").arg(i);
        notes.openQuestions << QStringLiteral("Question %1?").arg(i);
        MeetingNotes::Topic topic;
        topic.title = QStringLiteral("Topic %1").arg(i);
        // Topic i takes turns 4i to 4i+3, so the 20 topics cover turns 0 to 79 without overlap.
        topic.bullets = turns.mid(i * 4, 4);
        notes.topics << topic;
    }
    recording.notes = notes;
    QList<ChatMessage> chat;
    for (int i = 0; i < 200; ++i) {
        ChatMessage message;
        // Even i gives a user message and odd i an assistant one, so the chat alternates and
        // starts with the user.
        message.role = i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user;
        message.content = turns.at(i);
        chat << message;
    }
    recording.chatHistory = chat;
    return recording;
}

void renderExport(benchmark::State& state)
{
    const Recording recording = longMeeting();
    // DenseRange(0, 3) runs this once for each of the values 0, 1, 2 and 3, each taken as an
    // ExportFormat.
    const auto format = static_cast<ExportFormat>(state.range(0));
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray data = exportBytes(recording, ExportSections::fromInt(15), format);
        // The input never changes, so the size from the last iteration stands for every iteration.
        bytes = data.size();
        benchmark::DoNotOptimize(data.constData());
    }
    state.SetLabel(rawValue(format).toStdString());
    // Divides by 1000, so 250,000 bytes shows as 250.
    state.counters["output_kB"] = double(bytes) / 1000;
}
BENCHMARK(renderExport)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
    return bench::runBenchmarks<QCoreApplication>(argc, argv);
}
