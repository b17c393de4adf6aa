// A long chat: 200 questions and replies about one meeting, the replies a few
// sentences to a few paragraphs long. Prints the time from handing the chat
// panel the meeting until its first screen of messages is painted, the time
// per repaint while scrolling through the whole chat, and what appending one
// more reply at the bottom costs: its time (wall-clock and this process's CPU),
// the rows it repaints, how many row heights the list asks for and how long
// they take (all but the new one are known), and the widgets of the panel
// before and after (no row has a widget of its own). Runs offscreen; times are
// wall-clock on a shared machine unless marked CPU.

#include "BenchSupport.h"

#include "views/chat/ChatMessageList.h"
#include "views/chat/ChatPanel.h"
#include "support/ViewManagers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cstdio>
#include <random>
#include <set>

namespace {
constexpr int messageCount = 200;
constexpr int scrollStep = 60;

Recording makeMeeting()
{
    std::mt19937 random(20261216);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const auto sentences = [&](int count) {
        QString text;
        for (int index = 0; index < count; ++index)
            text += (index ? QStringLiteral(" ") : QString()) + bench::words(random, pick(5, 16)) + QLatin1Char('.');
        return text;
    };
    Recording recording;
    recording.id = randomUuid();
    recording.title = QStringLiteral("Quarterly planning");
    recording.startedAt = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    recording.transcript = sentences(40);
    QList<ChatMessage> history;
    for (int index = 0; index < messageCount; ++index) {
        ChatMessage message;
        message.role = index % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user;
        message.timestamp = recording.startedAt.addSecs(3600 + index * 30);
        // Replies come in paragraphs; questions are a sentence or two.
        if (message.role == ChatMessage::Role::assistant) {
            for (int paragraph = pick(1, 3); paragraph > 0; --paragraph)
                message.content += sentences(pick(1, 4)) + (paragraph > 1 ? QStringLiteral("\n\n") : QString());
        } else {
            message.content = sentences(pick(1, 2));
        }
        history.append(message);
    }
    recording.chatHistory = history;
    return recording;
}

// Stands in for the list's delegate to count what the list asks of it.
class CountingDelegate : public QStyledItemDelegate {
public:
    explicit CountingDelegate(QAbstractItemDelegate& painter) : m_painter(painter) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painted.insert(index.row());
        m_painter.paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QElapsedTimer timer;
        timer.start();
        const QSize size = m_painter.sizeHint(option, index);
        sizing += bench::elapsedMilliseconds(timer);
        ++sized;
        return size;
    }
    void reset()
    {
        painted.clear();
        sized = 0;
        sizing = 0;
    }

    mutable std::set<int> painted;
    mutable int sized = 0;
    mutable double sizing = 0;

private:
    QAbstractItemDelegate& m_painter;
};

void settle()
{
    for (int turn = 0; turn < 5; ++turn)
        QApplication::processEvents();
}
}

int main(int argc, char** argv)
{
    const bench::PrivateHome home;
    QApplication app(argc, argv);
    ViewManagers managers;
    const Recording meeting = makeMeeting();
    managers.store.save(meeting);
    ChatPanel panel(managers.chat, managers.store, managers.keys);
    panel.resize(520, 800);
    panel.show();
    settle();
    ChatMessageList& list = *panel.messageList();
    CountingDelegate counting(*list.itemDelegate());
    list.setItemDelegate(&counting);

    QElapsedTimer timer;
    timer.start();
    panel.setRecording(*managers.store.recording(meeting.id));
    settle();
    panel.grab();
    const double open = bench::elapsedMilliseconds(timer);

    QScrollBar& bar = *list.verticalScrollBar();
    const bench::FrameTimes frames = bench::scrollThrough(bar, *list.viewport(), scrollStep, SIZE_MAX);
    bar.setValue(bar.maximum());
    settle();

    const qsizetype widgetsBefore = panel.findChildren<QWidget*>().size();
    Recording answered = *managers.store.recording(meeting.id);
    ChatMessage reply;
    reply.role = ChatMessage::Role::assistant;
    reply.timestamp = answered.chatHistory->constLast().timestamp.addSecs(20);
    reply.content = QStringLiteral("On Friday, once the pricing page is reviewed. Ana presents the release and Bo "
                                   "writes the notes for the customers who asked about pricing.");
    answered.chatHistory->append(reply);
    counting.reset();
    timer.restart();
    const double cpu = bench::cpuMilliseconds();
    panel.setRecording(answered);
    const double handedOver = bench::elapsedMilliseconds(timer);
    settle();
    list.viewport()->repaint();
    const double appendWall = bench::elapsedMilliseconds(timer);
    const double appendCpu = bench::cpuMilliseconds() - cpu;
    const qsizetype widgetsAfter = panel.findChildren<QWidget*>().size();

    std::printf("messages: %d; scroll range %d px\n", messageCount, bar.maximum());
    std::printf("meeting handed over to first screen of messages painted: %.1f ms\n", open);
    bench::printFrameTimes(frames, scrollStep);
    std::printf("one reply appended at the bottom, shown: %.2f ms (CPU %.2f ms), of which the panel's refresh "
                "(engine label, rows) %.2f ms; rows repainted: %zu of %d; row heights asked: %d in %.2f ms; "
                "at the bottom: %s\n",
                appendWall, appendCpu, handedOver, counting.painted.size(), list.model()->rowCount(), counting.sized,
                counting.sizing, bar.value() == bar.maximum() ? "yes" : "no");
    std::printf("widgets in the panel: %lld before the reply, %lld after\n", qint64(widgetsBefore),
                qint64(widgetsAfter));
    return 0;
}
