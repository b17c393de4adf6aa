// The meeting list over a large library: 10,000 meetings, each with a title,
// times, participants, a transcript of some 2,000 characters and a notes
// summary. Prints the time from handing the list to the store until its first
// screen of rows is painted, the time until every row is measured, the time
// per repaint while scrolling, and how much memory the meetings and the list
// take. Runs offscreen; times are wall-clock on a shared machine.

#include "capture/CaptureManager.h"
#include "capture/ImportManager.h"
#include "library/RecordingStore.h"
#include "notes/MapReduceProgress.h"
#include "notes/NotesManager.h"
#include "platform/HttpClient.h"
#include "platform/SystemLanguageModel.h"
#include "transcription/TranscriptionManager.h"
#include "views/recordings/RecordingListModel.h"
#include "views/recordings/RecordingsListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {
constexpr int meetingCount = 10000;

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

QList<Recording> makeMeetings()
{
    static const QStringList words{"we",      "should", "ship",    "the",     "release", "before", "Friday", "because",
                                   "customers", "asked", "about",  "pricing", "roadmap", "budget", "design", "review",
                                   "quarter", "growth", "support", "tickets", "backlog", "sprint", "risk",   "deadline"};
    std::mt19937 random(20250314);
    const auto sentence = [&](int count) {
        QString text;
        for (int i = 0; i < count; ++i) {
            if (i)
                text += QLatin1Char(' ');
            text += words[std::uniform_int_distribution<int>(0, int(words.size()) - 1)(random)];
        }
        return text + QLatin1Char('.');
    };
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
    QTemporaryDir home;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8() + '/' + name);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    RecordingStore store;
    CaptureManager capture;
    HttpClient http;
    TranscriptionManager transcription{http};
    MapReduceProgress mapReduceProgress;
    NotesManager notes{NotesEngines{http, SystemLanguageModel::standard(), mapReduceProgress}};
    ImportManager importer;
    RecordingsListView view(store, importer, capture, transcription, notes);
    view.resize(280, 900);
    view.show();
    QApplication::processEvents();

    const double beforeData = residentMegabytes();
    QList<Recording> meetings = makeMeetings();
    const double withData = residentMegabytes();

    QElapsedTimer timer;
    timer.start();
    store.setRecordings(meetings);
    QApplication::processEvents();
    view.list()->viewport()->grab();
    const double firstScreen = double(timer.nsecsElapsed()) / 1e6;
    settleLayout(*view.list());
    const double allMeasured = double(timer.nsecsElapsed()) / 1e6;
    const double withList = residentMegabytes();

    // Scrolling: a wheel step of three lines' worth at a time, each step repainted.
    QScrollBar* bar = view.list()->verticalScrollBar();
    std::vector<double> frames;
    for (int value = 0; value <= bar->maximum() && frames.size() < 2000; value += 60) {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(value);
        view.list()->viewport()->repaint();
        frames.push_back(double(frame.nsecsElapsed()) / 1e6);
    }
    const double afterScrolling = residentMegabytes();
    std::sort(frames.begin(), frames.end());
    const auto percentile = [&frames](double p) { return frames[size_t(p * double(frames.size() - 1))]; };

    std::printf("meetings: %d (rows: %d, scroll range %d px)\n", meetingCount, view.model()->rowCount(), bar->maximum());
    std::printf("first screen of rows painted: %.1f ms\n", firstScreen);
    std::printf("every row measured: %.1f ms\n", allMeasured);
    std::printf("scrolling, %zu steps of 60 px: median %.2f ms, 95th percentile %.2f ms, worst %.2f ms per repaint\n",
                frames.size(), percentile(0.5), percentile(0.95), frames.back());
    std::printf("memory: meetings' own data %.1f MB, list over them %.1f MB, %.1f MB after scrolling through\n",
                withData - beforeData, withList - withData, afterScrolling - withData);
    return 0;
}
