// The Transcript tab of a long meeting: three hours in 3,000 segments from four
// speakers. Prints the time from handing the detail screen the meeting until its
// first screen of transcript is painted (wall-clock and this process's CPU), the
// time until every turn is measured, the time per repaint while scrolling through the whole transcript, and how long
// the tab takes to show a renamed speaker and one more segment. Runs offscreen;
// times are wall-clock on a shared machine unless marked CPU.

#include "BenchSupport.h"

#include "support/ViewManagers.h"
#include "views/detail/RecordingDetailView.h"
#include "views/detail/SpeakerTurns.h"
#include "views/detail/TranscriptPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdio>
#include <random>

namespace {
constexpr int segmentCount = 3000;
constexpr double meetingSeconds = 3 * 3600;
constexpr int scrollStep = 60;

Recording makeMeeting()
{
    std::mt19937 random(20261216);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Recording recording;
    recording.id = randomUuid();
    recording.title = QStringLiteral("Quarterly planning");
    recording.startedAt = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    recording.endedAt = recording.startedAt.addSecs(qint64(meetingSeconds));
    QList<TranscriptSegment> segments;
    int speaker = 0;
    for (int index = 0; index < segmentCount; ++index) {
        // A speaker holds the floor for one to a few segments.
        if (pick(0, 2) != 0)
            speaker = (speaker + pick(1, 3)) % 4;
        TranscriptSegment segment;
        segment.start = meetingSeconds * index / segmentCount;
        segment.end = meetingSeconds * (index + 1) / segmentCount;
        segment.speakerId = QStringLiteral("SPEAKER_%1").arg(speaker);
        segment.text = bench::words(random, pick(6, 22)) + QLatin1Char('.');
        segments.append(segment);
    }
    recording.transcript = TranscriptChunk::render(segments, {});
    recording.segments = segments;
    return recording;
}

// The scroll area of the detail screen's tabs.
QScrollArea* tabScroller(RecordingDetailView& view)
{
    for (QScrollArea* area : view.findChildren<QScrollArea*>())
        if (area->widget() && area->widget()->isAncestorOf(view.transcriptPanel()))
            return area;
    return nullptr;
}

// Runs the event loop until the transcript's height holds: every turn measured.
// Turns measured in batches may leave it unchanged for a few dozen turns of the loop.
void settleLayout(QScrollArea& scroller)
{
    int unchanged = 0;
    for (int range = -1; unchanged < 100;) {
        QApplication::processEvents();
        unchanged = scroller.verticalScrollBar()->maximum() == range ? unchanged + 1 : 0;
        range = scroller.verticalScrollBar()->maximum();
    }
}

struct Timing {
    double wall;
    double cpu;
};

// Hands the view the meeting and paints what is on screen.
Timing timeUpdate(RecordingDetailView& view, const Recording& recording)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu = bench::cpuMilliseconds();
    view.setRecording(recording);
    // Nested layouts settle one level per turn of the event loop.
    for (int turn = 0; turn < 5; ++turn)
        QApplication::processEvents();
    view.grab();
    return {bench::elapsedMilliseconds(timer), bench::cpuMilliseconds() - cpu};
}
}

int main(int argc, char** argv)
{
    const bench::PrivateHome home;
    QApplication app(argc, argv);
    ViewManagers managers;
    RecordingStore& store = managers.store;

    // The screen starts on a short meeting, as after picking another one in the list.
    Recording small = makeMeeting();
    small.segments = small.segments->mid(0, 3);
    small.transcript = TranscriptChunk::render(*small.segments, {});
    store.save(small);
    Recording meeting = makeMeeting();
    store.save(meeting);
    RecordingDetailView view(small, managers.capture, store, managers.transcription, managers.notes, managers.keys,
                             managers.chat, managers.mapReduceProgress, managers.preferences);
    view.resize(900, 800);
    view.show();
    QApplication::processEvents();

    QElapsedTimer untilMeasured;
    untilMeasured.start();
    const Timing open = timeUpdate(view, *store.recording(meeting.id));
    QScrollArea* scroller = tabScroller(view);
    if (!scroller) {
        std::fprintf(stderr, "no transcript shown\n");
        return 1;
    }
    settleLayout(*scroller);
    const double allMeasured = bench::elapsedMilliseconds(untilMeasured);
    QScrollBar* bar = scroller->verticalScrollBar();
    const bench::FrameTimes frames = bench::scrollThrough(*bar, *scroller->viewport(), scrollStep, SIZE_MAX);
    bar->setValue(0);

    Recording renamed = *store.recording(meeting.id);
    renamed.speakerNames = SpeakerNames{{"SPEAKER_1", "Bea Lindqvist"}};
    const Timing rename = timeUpdate(view, renamed);
    Recording grown = renamed;
    TranscriptSegment last = grown.segments->constLast();
    last.id = randomUuid();
    last.start = last.end;
    last.end += 4;
    last.text = QStringLiteral("One more thing before we go.");
    grown.segments->append(last);
    const Timing grow = timeUpdate(view, grown);

    std::printf("segments: %d over %.1f h, four speakers, %lld turns; scroll range %d px\n", segmentCount,
                meetingSeconds / 3600, qint64(buildTurns(*meeting.segments).size()), bar->maximum());
    std::printf("meeting handed over to first screen of transcript painted: %.1f ms (CPU %.1f ms)\n", open.wall,
                open.cpu);
    std::printf("every turn measured: %.1f ms\n", allMeasured);
    bench::printFrameTimes(frames, scrollStep);
    std::printf("a speaker renamed, shown: %.1f ms (CPU %.1f ms)\n", rename.wall, rename.cpu);
    std::printf("one segment appended, shown: %.1f ms (CPU %.1f ms)\n", grow.wall, grow.cpu);
    return 0;
}
