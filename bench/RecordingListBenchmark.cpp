// The meeting list over a large library: 10,000 meetings, each with a title,
// times, participants, a transcript of some 2,000 characters and a notes
// summary. Prints the time from handing the list to the store until its first
// screen of rows is painted, the time until every row is measured, the time
// per repaint while scrolling, and how much memory the meetings and the list
// take. Then a library whose first meetings preview a megabyte of one
// character (as transcript or as summary): the time until its first screen of
// rows is painted. Runs offscreen; times are wall-clock on a shared machine
// unless marked CPU.

#include "BenchSupport.h"

#include "capture/ImportManager.h"
#include "support/ViewManagers.h"
#include "views/recordings/RecordingListModel.h"
#include "views/recordings/RecordingsListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>

#include <cstdio>
#include <random>

namespace {
constexpr int meetingCount = 10000;
constexpr int scrollStep = 60;

QList<Recording> makeMeetings()
{
    std::mt19937 random(20250314);
    const auto sentence = [&](int count) { return bench::words(random, count) + QLatin1Char('.'); };
    QList<Recording> meetings;
    meetings.reserve(meetingCount);
    const QDateTime first(QDate(2020, 1, 1), QTime(9, 0), Qt::UTC);
    for (int index = meetingCount - 1; index >= 0; --index) {
        Recording recording;
        recording.id = randomUuid();
        recording.title = QStringLiteral("Weekly planning %1 — ").arg(index) + sentence(6);
        recording.startedAt = first.addSecs(qint64(index) * 3 * 3600);
        recording.endedAt = recording.startedAt.addSecs(3000 + index % 1200);
        recording.participants = QStringList{"Ana Ruiz", "Bo Chen", "Cy Okafor"};
        recording.transcript = sentence(330);
        if (index % 3 != 0) {
            recording.notes = MeetingNotes{};
            recording.notes->summary = sentence(index % 2 ? 80 : 5);
        }
        meetings.append(recording);
    }
    return meetings;
}

// Meetings whose preview is a megabyte of one character, from the transcript or the summary.
QList<Recording> makeHugeMeetings()
{
    QList<Recording> meetings;
    const QDateTime start(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    for (const bench::HugeText& huge : bench::hugeTexts()) {
        for (const bool asSummary : {false, true}) {
            Recording recording;
            recording.id = randomUuid();
            recording.title = QString::fromUtf8(huge.name);
            recording.startedAt = start;
            recording.endedAt = start.addSecs(3600);
            recording.transcript = huge.text;
            if (asSummary) {
                recording.notes = MeetingNotes{};
                recording.notes->summary = huge.text;
            }
            meetings.append(recording);
        }
    }
    return meetings;
}

// Runs the event loop until the last row has its place: every row measured.
void settleLayout(QListView& list)
{
    const QModelIndex last = list.model()->index(list.model()->rowCount() - 1, 0);
    while (!list.visualRect(last).isValid())
        QApplication::processEvents();
}
}

int main(int argc, char** argv)
{
    const bench::PrivateHome home;
    QApplication app(argc, argv);
    ViewManagers managers;
    ImportManager importer;
    RecordingsListView view(managers.store, importer, managers.capture, managers.transcription, managers.notes);
    view.resize(280, 900);
    view.show();
    QApplication::processEvents();

    const double beforeData = bench::residentMegabytes();
    QList<Recording> meetings = makeMeetings();
    const double withData = bench::residentMegabytes();

    QElapsedTimer timer;
    timer.start();
    managers.store.setRecordings(meetings);
    QApplication::processEvents();
    view.list()->viewport()->grab();
    const double firstScreen = bench::elapsedMilliseconds(timer);
    settleLayout(*view.list());
    const double allMeasured = bench::elapsedMilliseconds(timer);
    const double withList = bench::residentMegabytes();

    QScrollBar* bar = view.list()->verticalScrollBar();
    const bench::FrameTimes frames = bench::scrollThrough(*bar, *view.list()->viewport(), scrollStep, 2000);
    const double afterScrolling = bench::residentMegabytes();

    std::printf("meetings: %d (rows: %d, scroll range %d px)\n", meetingCount, view.model()->rowCount(), bar->maximum());
    std::printf("first screen of rows painted: %.1f ms\n", firstScreen);
    std::printf("every row measured: %.1f ms\n", allMeasured);
    bench::printFrameTimes(frames, scrollStep);
    std::printf("memory: meetings' own data %.1f MB, list over them %.1f MB, %.1f MB after scrolling through\n",
                withData - beforeData, withList - withData, afterScrolling - withData);

    const QList<Recording> huge = makeHugeMeetings();
    QElapsedTimer hugeTimer;
    hugeTimer.start();
    const double hugeCpu = bench::threadCpuMilliseconds();
    managers.store.setRecordings(huge);
    QApplication::processEvents();
    view.list()->viewport()->grab();
    std::printf("%lld meetings previewing 1 MB texts, first screen of rows painted: %.1f ms (main-thread CPU %.1f ms)\n",
                qint64(huge.size()), bench::elapsedMilliseconds(hugeTimer), bench::threadCpuMilliseconds() - hugeCpu);
    return 0;
}
