// The Transcript tab of a long meeting: three hours in 3,000 segments from four
// speakers. Prints the time from handing the detail screen the meeting until its
// first screen of transcript is painted (wall-clock and this process's CPU), the
// time until every turn is measured, the time per repaint while scrolling through the whole transcript, and how long
// the tab takes to show a renamed speaker and one more segment. Runs offscreen;
// times are wall-clock on a shared machine unless marked CPU.

#include "capture/CaptureManager.h"
#include "chat/ChatManager.h"
#include "library/KeyStore.h"
#include "library/RecordingStore.h"
#include "notes/MapReduceProgress.h"
#include "notes/NotesManager.h"
#include "library/ModelPreferences.h"
#include "platform/HttpClient.h"
#include "platform/SettingsStore.h"
#include "platform/SystemLanguageModel.h"
#include "transcription/TranscriptionManager.h"
#include "views/detail/RecordingDetailView.h"
#include "views/detail/SpeakerTurns.h"
#include "views/detail/TranscriptPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

namespace {
constexpr int segmentCount = 3000;
constexpr double meetingSeconds = 3 * 3600;

double cpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

Recording makeMeeting()
{
    static const QStringList words{"we",      "should", "ship",    "the",     "release", "before", "Friday", "because",
                                   "customers", "asked", "about",  "pricing", "roadmap", "budget", "design", "review",
                                   "quarter", "growth", "support", "tickets", "backlog", "sprint", "risk",   "deadline"};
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
        const int count = pick(6, 22);
        for (int word = 0; word < count; ++word)
            segment.text += (word ? QStringLiteral(" ") : QString()) + words[pick(0, int(words.size()) - 1)];
        segment.text += QLatin1Char('.');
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
    const double cpu = cpuMilliseconds();
    view.setRecording(recording);
    // Nested layouts settle one level per turn of the event loop.
    for (int turn = 0; turn < 5; ++turn)
        QApplication::processEvents();
    view.grab();
    return {double(timer.nsecsElapsed()) / 1e6, cpuMilliseconds() - cpu};
}
}

int main(int argc, char** argv)
{
    QTemporaryDir home;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8() + '/' + name);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    RecordingStore store;
    ModelPreferences preferences(SettingsStore::standard());
    const std::unique_ptr<SystemLanguageModel> systemModel = SystemLanguageModel::ofThisSystem();
    CaptureManager capture(preferences, CaptureDevices::system());
    HttpClient http;
    TranscriptionManager transcription{http, preferences, {}};
    MapReduceProgress mapReduceProgress;
    NotesManager notes{NotesEngines{http, preferences, *systemModel, mapReduceProgress}};
    KeyStore keys;
    ChatManager chat{ChatEngines{http, preferences, *systemModel}};

    // The screen starts on a short meeting, as after picking another one in the list.
    Recording small = makeMeeting();
    small.segments = small.segments->mid(0, 3);
    small.transcript = TranscriptChunk::render(*small.segments, {});
    store.save(small);
    Recording meeting = makeMeeting();
    store.save(meeting);
    RecordingDetailView view(small, capture, store, transcription, notes, keys, chat, mapReduceProgress, preferences);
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
    const double allMeasured = double(untilMeasured.nsecsElapsed()) / 1e6;
    // Scrolling: a wheel step of three lines' worth at a time, each step repainted.
    QScrollBar* bar = scroller->verticalScrollBar();
    std::vector<double> frames;
    for (int value = 0; value <= bar->maximum(); value += 60) {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(value);
        scroller->viewport()->repaint();
        frames.push_back(double(frame.nsecsElapsed()) / 1e6);
    }
    std::sort(frames.begin(), frames.end());
    const auto percentile = [&frames](double p) { return frames[size_t(p * double(frames.size() - 1))]; };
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
    std::printf("scrolling, %zu steps of 60 px: median %.2f ms, 95th percentile %.2f ms, worst %.2f ms per repaint\n",
                frames.size(), percentile(0.5), percentile(0.95), frames.back());
    std::printf("a speaker renamed, shown: %.1f ms (CPU %.1f ms)\n", rename.wall, rename.cpu);
    std::printf("one segment appended, shown: %.1f ms (CPU %.1f ms)\n", grow.wall, grow.cpu);
    return 0;
}
