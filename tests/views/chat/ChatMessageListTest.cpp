/*
 * Checks the chat message model and the list that paints it. The model test feeds pairs of
 * histories through setMessages. Signal spies record which rows the model reports as changed,
 * inserted or removed; the model must never reset and must stay silent when given the same input
 * twice. The list fixture keeps its own copy of the shown history, so append can hand the model
 * the whole list again. It then pumps events so layout and scrolling settle before any check. The
 * list tests cover keeping the bottom in view, wrapped text heights, and the one selectable label
 * placed over the text under the mouse.
 */
#include "views/chat/ChatMessageDelegate.h"
#include "views/chat/ChatMessageList.h"
#include "views/chat/ChatMessageModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {
using History = QList<ChatMessage>;

ChatMessage message(ChatMessage::Role role, const QString& content)
{
    ChatMessage made;
    made.role = role;
    made.content = content;
    // A fixed local clock time, stored as UTC, so the time role can be compared with that clock
    // time in the locale's short format.
    made.timestamp = QDateTime(QDate(2026, 3, 2), QTime(9, 41), Qt::LocalTime).toUTC();
    return made;
}

ChatMessage asked(const QString& content)
{
    return message(ChatMessage::Role::user, content);
}

ChatMessage answered(const QString& content)
{
    return message(ChatMessage::Role::assistant, content);
}

// Each row reads as speaker, colon, text; the pending row has an empty speaker, so it reads ":
// Thinking…".
QStringList shownRows(const ChatMessageModel& model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(model.index(row).data(ChatMessageModel::SpeakerRole).toString() + ": "
                    + model.index(row).data().toString());
    return rows;
}

// Turns each recorded signal into a "first-last" row pair, so a change to rows 1 to 3 reads "1-3".
QStringList ranges(const QSignalSpy& spy)
{
    QStringList result;
    for (const QList<QVariant>& arguments : spy) {
        // (topLeft, bottomRight) of a change, (parent, first, last) of an insertion or removal.
        const QModelIndex first = arguments[0].value<QModelIndex>();
        // A valid first argument is the top-left index of a dataChanged; insertions and removals
        // pass an invalid parent first.
        if (first.isValid())
            result.append(QStringLiteral("%1-%2").arg(first.row()).arg(arguments[1].value<QModelIndex>().row()));
        else
            result.append(QStringLiteral("%1-%2").arg(arguments[1].toInt()).arg(arguments[2].toInt()));
    }
    return result;
}

// What one setMessages call is given: the history, the engine label and whether a reply is
// pending.
struct Shown {
    History history;
    QString label;
    bool pending;
};
}

TEST(ChatMessageModelTest, ReportsJustTheRowsThatChangeAndNeverResets)
{
    const History first{asked("When?"), answered("Friday.")};
    const History second = first + History{asked("Who presents?")};
    const History answeredTwice = second + History{answered("Ana.")};
    // Asking adds the question and a pending row (2-3); a reply takes the pending row's place
    // (3-3); a failed question removes both (2-3); a new engine name changes the span from the
    // first to the last assistant row (1-3); clearing removes every row.
    const struct {
        const char* name;
        Shown before, after;
        QStringList rows;
        QStringList changed, inserted, removed;
    } cases[] = {
        {"a question asked", {first, "Claude", false}, {second, "Claude", true},
         {"You: When?", "Claude: Friday.", "You: Who presents?", ": Thinking…"}, {}, {"2-3"}, {}},
        {"the reply takes the pending row's place", {second, "Claude", true}, {answeredTwice, "Claude", false},
         {"You: When?", "Claude: Friday.", "You: Who presents?", "Claude: Ana."}, {"3-3"}, {}, {}},
        {"a failed question taken back", {second, "Claude", true}, {first, "Claude", false},
         {"You: When?", "Claude: Friday."}, {}, {}, {"2-3"}},
        {"another engine", {answeredTwice, "Claude", false}, {answeredTwice, "GPT", false},
         {"You: When?", "GPT: Friday.", "You: Who presents?", "GPT: Ana."}, {"1-3"}, {}, {}},
        {"cleared", {first, "Claude", false}, {{}, "Claude", false}, {}, {}, {}, {"0-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatMessageModel model;
        // Fatal mode aborts at once if the model breaks a rule of the item model interface during
        // any of the calls.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setMessages(c.before.history, c.before.label, c.before.pending);
        // The spies are created after the before state is set, so only the switch to the after
        // state is recorded.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        model.setMessages(c.after.history, c.after.label, c.after.pending);
        EXPECT_EQ(shownRows(model), c.rows);
        EXPECT_EQ(model.isPending(), c.after.pending);
        EXPECT_EQ(resets.size(), 0);
        EXPECT_EQ(ranges(changes), c.changed);
        EXPECT_EQ(ranges(inserts), c.inserted);
        EXPECT_EQ(ranges(removals), c.removed);
        changes.clear();
        // The same state a second time must emit no dataChanged.
        model.setMessages(c.after.history, c.after.label, c.after.pending);
        EXPECT_TRUE(changes.isEmpty()) << "the same again changes nothing";
    }

    // Another engine's name only needs a repaint: no row changes height.
    ChatMessageModel model;
    model.setMessages(answeredTwice, "Claude", false);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.setMessages(answeredTwice, "GPT", false);
    ASSERT_EQ(changes.size(), 1);
    // The third argument lists the changed roles: only the speaker role, not the display role.
    EXPECT_EQ(changes[0][2].value<QList<int>>(), QList<int>{ChatMessageModel::SpeakerRole});
    // The time role shows the stored UTC timestamp in local time, in the short format.
    EXPECT_EQ(model.index(0).data(ChatMessageModel::TimeRole).toString(),
              QLocale().toString(QTime(9, 41), QLocale::ShortFormat));
}

namespace {
class ChatMessageListTest : public ::testing::Test {
protected:
    void show(const History& history, QSize size)
    {
        shown = history;
        model.setMessages(history, "Claude", false);
        list.resize(size);
        list.show();
        settle();
    }
    // Five passes over queued events let resizing, relayout and scrolling settle.
    void settle()
    {
        for (int turn = 0; turn < 5; ++turn)
            QApplication::processEvents();
    }
    // The model gets the whole history each time, not just the new message.
    void append(const ChatMessage& added)
    {
        shown.append(added);
        model.setMessages(shown, "Claude", false);
        settle();
    }
    QRect textRect(int row) const
    {
        // Where the delegate lays out the row's text inside that row's rectangle in the viewport.
        return list.delegate()->textRect(list.visualRect(model.index(row)), row);
    }
    QScrollBar& bar() const { return *list.verticalScrollBar(); }

    // Forty messages, enough to need a scroll bar in a list 300 px high.
    static History longChat()
    {
        History history;
        for (int turn = 0; turn < 20; ++turn) {
            history.append(asked(QStringLiteral("Question %1: what did we decide about the budget?").arg(turn)));
            history.append(answered(QStringLiteral("Reply %1: the budget stays as it is until the review.").arg(turn)));
        }
        return history;
    }

    History shown;
    ChatMessageModel model;
    ChatMessageList list{model};
};
}

TEST_F(ChatMessageListTest, StaysAtTheBottomOnlyWhileTheReaderIsThere)
{
    show(longChat(), {420, 300});
    ASSERT_GT(bar().maximum(), 0);
    EXPECT_EQ(bar().value(), bar().maximum()) << "a chat opens on its newest rows";

    const int range = bar().maximum();
    append(answered("A reply that comes in while the reader is at the bottom."));
    EXPECT_GT(bar().maximum(), range);
    EXPECT_EQ(bar().value(), bar().maximum());

    // A narrower list wraps its texts on more lines: the bottom stays in view.
    list.resize(260, 300);
    settle();
    EXPECT_EQ(bar().value(), bar().maximum());

    // A position above the bottom; appending and renaming the engine must both leave it there.
    bar().setValue(120);
    append(answered("A reply that comes in while the reader is further up."));
    EXPECT_EQ(bar().value(), 120) << "the reader keeps the place";
    model.setMessages(shown, "GPT", false);
    settle();
    EXPECT_EQ(bar().value(), 120);

    // showNewest brings the list back to the bottom even though the reader had scrolled away.
    list.showNewest();
    settle();
    EXPECT_EQ(bar().value(), bar().maximum());
}

TEST_F(ChatMessageListTest, MessagesWrapLikeALabelAndTheirTextIsSelectable)
{
    const QString paragraphs = QStringLiteral("First we ship the release, then we look at pricing again.\n\n"
                                              "- Ana presents\n- Bo writes the notes");
    show({asked("When do we ship, and who presents the pricing to the customers?"), answered(paragraphs)}, {360, 400});
    // Grabbed before any hover, to be compared with the image once the selectable label is placed.
    const QImage painted = list.grab().toImage();

    // A label laid out like the old messages' text takes exactly the painted height.
    for (int row : {0, 1}) {
        QLabel text(model.index(row).data().toString());
        text.setFont(list.delegate()->textFont());
        text.setWordWrap(true);
        text.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        EXPECT_EQ(textRect(row).height(), text.heightForWidth(textRect(row).width())) << row;
    }

    // Hovering over a row's text places the list's selectable label over exactly that text.
    QTest::mouseMove(list.viewport(), textRect(1).center());
    QApplication::processEvents();
    QLabel* selectable = list.selectableText();
    ASSERT_TRUE(selectable->isVisible());
    EXPECT_EQ(selectable->geometry(), textRect(1));
    EXPECT_EQ(selectable->text(), paragraphs);
    EXPECT_EQ(list.grab().toImage(), painted) << "the label must not show through the painting";

    // A press on another message's text selects there at once, and the keys copy it.
    list.activateWindow();
    // Key presses reach the label only once the list is the active window, so the test waits for
    // that first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &list; }));
    const QRect question = textRect(0);
    const QPoint from = question.topLeft() + QPoint(1, question.height() / 4);
    const QPoint to = from + QPoint(90, 0);
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, from);
    // Sent by hand as a move with the left button held, so the drag selects the text between from
    // and to.
    QMouseEvent drag(QEvent::MouseMove, to, list.viewport()->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &drag);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, to);
    EXPECT_EQ(selectable->geometry(), question);
    ASSERT_FALSE(selectable->selectedText().isEmpty());
    EXPECT_TRUE(selectable->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), selectable->selectedText());
    // The copied text is the start of the question, because the drag began at its left edge.
    EXPECT_TRUE(model.index(0).data().toString().startsWith(QApplication::clipboard()->text()));
}
