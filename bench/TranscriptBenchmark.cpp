// The Transcript tab of a long meeting: three hours in 3,000 segments from four
// speakers. Prints the time from handing the detail screen the meeting until its
// first screen of transcript is painted (wall-clock and main-thread CPU), the
// time until every turn is measured, the time per repaint while scrolling
// through the whole transcript, and how long the tab takes to show a renamed
// speaker and one more segment.
// Then meetings whose transcript once froze the window (a megabyte of one
// character, or of one script or a mix of them, in one segment or as plain
// text, or in 20,000 segments), after the same meeting without and with
// speakers: for each, the time to open it (on its Notes tab), to switch to the
// Transcript tab until its first screen is painted, the main-thread CPU time
// of the longest step (the switch or one turn of the event loop) until its
// whole transcript is laid out, the longest repaint while paging through it
// (wall-clock and CPU), the longest step when the window gets a little
// narrower, and the time to select all of it and copy it. Runs offscreen;
// times are wall-clock on a shared machine unless marked CPU.

#include "BenchSupport.h"

#include "support/ViewManagers.h"
#include "views/detail/RecordingDetailView.h"
#include "views/detail/SpeakerTurnList.h"
#include "views/detail/SpeakerTurns.h"
#include "views/detail/TranscriptPanel.h"
#include "views/detail/TranscriptSelection.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <functional>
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

struct Timing {
    double wall;
    double cpu;
};

// Does `change` and paints what is on screen.
template <typename Change>
Timing timeShown(RecordingDetailView& view, Change change)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu = bench::threadCpuMilliseconds();
    change();
    // Nested layouts settle one level per turn of the event loop.
    for (int turn = 0; turn < 5; ++turn)
        QApplication::processEvents();
    view.grab();
    return {bench::elapsedMilliseconds(timer), bench::threadCpuMilliseconds() - cpu};
}

// Hands the view the meeting and paints what is on screen.
Timing timeUpdate(RecordingDetailView& view, const Recording& recording)
{
    return timeShown(view, [&] { view.setRecording(recording); });
}

// One turn of the event loop; gives the main-thread CPU time it took.
double timedTurn()
{
    const double start = bench::threadCpuMilliseconds();
    QApplication::processEvents();
    return bench::threadCpuMilliseconds() - start;
}

struct TabTiming {
    Timing shown;
    double longestStep;
};

// The main-thread CPU time of the longest turn of the event loop until every
// turn is measured and the transcript's height holds.
double longestTurnUntilSettled(QScrollArea& scroller)
{
    const auto* list = scroller.findChild<SpeakerTurnList*>();
    double longest = 0;
    int unchanged = 0;
    for (int range = -1; unchanged < 100 || (list && list->isMeasuring());) {
        longest = std::max(longest, timedTurn());
        unchanged = scroller.verticalScrollBar()->maximum() == range ? unchanged + 1 : 0;
        range = scroller.verticalScrollBar()->maximum();
    }
    return longest;
}

// Switches to the Transcript tab: the time until its first screen is painted
// (the switch, then five turns of the event loop as nested layouts settle),
// and the main-thread CPU time of the longest step (the switch or one turn)
// until the whole transcript is laid out and its height holds.
TabTiming timeTranscriptTab(RecordingDetailView& view)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu = bench::threadCpuMilliseconds();
    view.setActiveTab(RecordingDetailView::BottomTab::transcript);
    double longest = bench::threadCpuMilliseconds() - cpu;
    for (int turn = 0; turn < 5; ++turn)
        longest = std::max(longest, timedTurn());
    view.grab();
    const Timing shown{bench::elapsedMilliseconds(timer), bench::threadCpuMilliseconds() - cpu};
    if (QScrollArea* scroller = tabScroller(view))
        longest = std::max(longest, longestTurnUntilSettled(*scroller));
    return {shown, longest};
}

// Makes the window a little narrower, as a reader dragging its edge does: the
// main-thread CPU time of the longest step until the transcript is laid out
// again at the new width.
double timeNarrower(RecordingDetailView& view)
{
    const double cpu = bench::threadCpuMilliseconds();
    view.resize(view.width() - 40, view.height());
    const double resized = bench::threadCpuMilliseconds() - cpu;
    const double longest = std::max(resized, longestTurnUntilSettled(*tabScroller(view)));
    view.resize(view.width() + 40, view.height());
    longestTurnUntilSettled(*tabScroller(view));
    return longest;
}

struct HugeMeeting {
    QString name;
    Recording recording;
};

// `pattern` repeated to a megabyte in UTF-8.
QString megabyteOf(const QString& pattern)
{
    return pattern.repeated((1 << 20) / pattern.toUtf8().size());
}

// A megabyte of talk in each script, and in mixes whose every letter or word
// changes script or direction.
QList<bench::HugeText> scriptMixes()
{
    std::mt19937 random(20261218);
    QString latin;
    // Plain ASCII: a character is a byte.
    while (latin.size() < (1 << 20))
        latin += bench::words(random, 12) + QStringLiteral(". ");
    return {{"1 MB of Latin words", latin},
            {"1 MB of Latin and Hebrew letters by turns", megabyteOf(QStringLiteral("aא"))},
            {"1 MB of Latin and Arabic letters by turns", megabyteOf(QStringLiteral("aب"))},
            {"1 MB of Hebrew words", megabyteOf(QStringLiteral("שלום לכולם. "))},
            {"1 MB of Arabic words", megabyteOf(QStringLiteral("مرحبا بالجميع. "))},
            {"1 MB of Chinese", megabyteOf(QStringLiteral("我们应该在星期五之前发布版本。"))},
            {"1 MB of emoji sequences and words", megabyteOf(QStringLiteral("ship 👍🏽 👨‍👩‍👧 "))},
            {"1 MB of words in five scripts", megabyteOf(QStringLiteral("release שלום مرحبا 发布 😀 "))}};
}

// A meeting with notes, so it opens on the Notes tab as most meetings do.
Recording withNotes(Recording recording)
{
    recording.id = randomUuid();
    recording.notes = MeetingNotes{};
    recording.notes->summary = QStringLiteral("We agreed to ship the release before Friday.");
    return recording;
}

TranscriptSegment segmentOf(QString text, double start, double end, std::optional<QString> speakerId)
{
    TranscriptSegment segment;
    segment.start = start;
    segment.end = end;
    segment.speakerId = std::move(speakerId);
    segment.text = std::move(text);
    return segment;
}

QList<HugeMeeting> hugeMeetings(const Recording& normal)
{
    const auto make = [&](QList<TranscriptSegment> segments, std::optional<QString> plain) {
        Recording recording = withNotes(normal);
        recording.segments = segments.isEmpty() ? std::nullopt : std::optional(segments);
        recording.transcript = plain ? *plain : TranscriptChunk::render(segments, {});
        return recording;
    };
    QList<TranscriptSegment> unlabelled = *normal.segments;
    for (TranscriptSegment& segment : unlabelled)
        segment.speakerId.reset();
    QList<HugeMeeting> meetings{{QStringLiteral("normal meeting, 3,000 segments"), withNotes(normal)},
                                {QStringLiteral("normal meeting, 3,000 segments, no speakers"),
                                 make(unlabelled, std::nullopt)}};
    for (const bench::HugeText& huge : bench::hugeTexts() + scriptMixes()) {
        const QString name = QString::fromUtf8(huge.name);
        meetings.append({QStringLiteral("one segment of %1").arg(name),
                         make({segmentOf(huge.text, 0, 3600, QStringLiteral("SPEAKER_0"))}, std::nullopt)});
        meetings.append({QStringLiteral("%1 as plain text").arg(name), make({}, huge.text)});
    }
    std::mt19937 random(20261217);
    // Who says each segment: nobody known, one speaker, or two by turns (a turn, and a row, each).
    const struct {
        const char* name;
        std::function<std::optional<QString>(int)> speaker;
    } voices[] = {
        {"one speaker", [](int) { return std::optional(QStringLiteral("SPEAKER_0")); }},
        {"two speakers by turns", [](int index) { return std::optional(QStringLiteral("SPEAKER_%1").arg(index % 2)); }},
        {"no speakers", [](int) { return std::optional<QString>(); }},
    };
    for (const auto& voice : voices) {
        QList<TranscriptSegment> segments;
        qsizetype size = 0;
        for (int index = 0; size < (1 << 20); ++index) {
            segments.append(
                segmentOf(bench::words(random, 8) + QLatin1Char('.'), index, index + 1, voice.speaker(index)));
            size += segments.constLast().text.size() + 1;
        }
        meetings.append({QStringLiteral("%1 segments of 1 MB of words, %2")
                             .arg(segments.size())
                             .arg(QLatin1StringView(voice.name)),
                         make(segments, std::nullopt)});
    }
    return meetings;
}

void timeHugeMeetings(RecordingDetailView& view, RecordingStore& store, const Recording& normal,
                      const Recording& small)
{
    std::printf("\n%-58s %21s %21s %13s %21s %13s %21s\n", "meeting (opened on its Notes tab)", "open ms (CPU)",
                "Transcript tab (CPU)", "longest (CPU)", "paging worst (CPU)", "narrower (CPU)",
                "select all+copy (CPU)");
    int shot = 0;
    for (const HugeMeeting& meeting : hugeMeetings(normal)) {
        store.save(meeting.recording);
        timeUpdate(view, small);
        const Timing open = timeUpdate(view, *store.recording(meeting.recording.id));
        const TabTiming tab = timeTranscriptTab(view);
        if (const QString folder = qEnvironmentVariable("MIRVEL_SCREENSHOT_DIR"); !folder.isEmpty())
            view.grab().save(QStringLiteral("%1/transcript-%2.png").arg(folder).arg(++shot));
        QScrollArea* scroller = tabScroller(view);
        QScrollBar* bar = scroller->verticalScrollBar();
        const bench::FrameTimes paging =
            bench::scrollThrough(*bar, *scroller->viewport(), scroller->viewport()->height(), SIZE_MAX);
        bar->setValue(0);
        const double narrower = timeNarrower(view);
        Timing copied{0, 0};
        if (auto* list = view.transcriptPanel()->findChild<SpeakerTurnList*>())
            copied = timeShown(view, [&] {
                list->textSelection().selectAll();
                list->textSelection().copy();
            });
        std::printf("%-58s %10.1f (%8.1f) %10.1f (%8.1f) %13.1f %10.1f (%8.1f) %13.1f %10.1f (%8.1f)\n",
                    qPrintable(meeting.name), open.wall, open.cpu, tab.shown.wall, tab.shown.cpu, tab.longestStep,
                    paging.worst, paging.worstCpu, narrower, copied.wall, copied.cpu);
        std::fflush(stdout);
        timeUpdate(view, small);
        store.deleteRecording(meeting.recording.id);
    }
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
    RecordingDetailView view(small, managers.shared);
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
    longestTurnUntilSettled(*scroller);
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
    std::printf("meeting handed over to first screen of transcript painted: %.1f ms (main-thread CPU %.1f ms)\n", open.wall,
                open.cpu);
    std::printf("every turn measured: %.1f ms\n", allMeasured);
    bench::printFrameTimes(frames, scrollStep);
    std::printf("a speaker renamed, shown: %.1f ms (main-thread CPU %.1f ms)\n", rename.wall, rename.cpu);
    std::printf("one segment appended, shown: %.1f ms (main-thread CPU %.1f ms)\n", grow.wall, grow.cpu);
    std::fflush(stdout);
    timeHugeMeetings(view, store, meeting, small);
    return 0;
}
