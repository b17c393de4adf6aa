#include "DetailFixture.h"

#include "views/common/TextPieces.h"
#include "views/detail/SpeakerTranscriptView.h"
#include "views/detail/SpeakerTurnDelegate.h"
#include "views/detail/SpeakerTurnList.h"
#include "views/detail/SpeakerTurnModel.h"
#include "views/detail/TranscriptPanel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {
using Segments = QList<TranscriptSegment>;

TranscriptSegment said(const QString& text, double start, std::optional<QString> speaker)
{
    TranscriptSegment segment;
    segment.text = text;
    segment.start = start;
    segment.end = start + 2;
    segment.speakerId = std::move(speaker);
    return segment;
}

QStringList shownTurns(const SpeakerTurnModel& model)
{
    QStringList turns;
    for (int row = 0; row < model.rowCount(); ++row)
        turns.append(model.index(row).data(SpeakerTurnModel::NameRole).toString() + ": " + model.index(row).data().toString());
    return turns;
}

// The rows a signal's (parent, first, last) or (topLeft, bottomRight) arguments name.
QString rows(const QList<QVariant>& arguments)
{
    if (arguments[0].canConvert<QModelIndex>() && arguments[0].value<QModelIndex>().isValid())
        return QStringLiteral("%1-%2").arg(arguments[0].value<QModelIndex>().row()).arg(arguments[1].value<QModelIndex>().row());
    return QStringLiteral("%1-%2").arg(arguments[1].toInt()).arg(arguments[2].toInt());
}

QStringList ranges(const QSignalSpy& spy)
{
    QStringList result;
    for (const QList<QVariant>& arguments : spy)
        result.append(rows(arguments));
    return result;
}
}

TEST(SpeakerTurnModelTest, ReportsJustTheTurnsThatChangeAndNeverResets)
{
    const Segments start{said("Hi", 0, "A"), said("there.", 2, "A"), said("Yes?", 5, "B"), said("Well.", 9, "A"),
                         said("Fine.", 12, "C")};
    Segments aMovesToB = start;
    aMovesToB[1].speakerId = QStringLiteral("B");
    Segments longer = start;
    longer.append(said("And more.", 15, "C"));
    Segments newSpeaker = start;
    newSpeaker.append(said("Me too.", 15, "D"));
    Segments dropped = start;
    dropped.removeAt(2);
    Segments edited = start;
    edited[2].text = QStringLiteral("No?");

    const struct {
        const char* name;
        Segments segments;
        SpeakerNames names;
        QStringList turns;
        QStringList changed, inserted, removed;
    } cases[] = {
        {"a speaker named", start, {{"B", "Bea"}}, {"A: Hi there.", "Bea: Yes?", "A: Well.", "C: Fine."}, {"1-1"}, {}, {}},
        {"a segment's text", edited, {}, {"A: Hi there.", "B: No?", "A: Well.", "C: Fine."}, {"1-1"}, {}, {}},
        {"the last turn grows", longer, {}, {"A: Hi there.", "B: Yes?", "A: Well.", "C: Fine. And more."}, {"3-3"}, {}, {}},
        {"a new speaker's turn", newSpeaker, {}, {"A: Hi there.", "B: Yes?", "A: Well.", "C: Fine.", "D: Me too."}, {}, {"4-4"}, {}},
        {"a segment changes speaker", aMovesToB, {}, {"A: Hi", "B: there. Yes?", "A: Well.", "C: Fine."}, {"0-1"}, {}, {}},
        // B's turn goes and A's two turns become one: the rows after it move up.
        {"a segment removed", dropped, {}, {"A: Hi there. Well.", "C: Fine."}, {"0-1"}, {}, {"2-3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeakerTurnModel model(Qt::gray);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setTranscript(start, {});
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        model.setTranscript(c.segments, c.names);
        EXPECT_EQ(shownTurns(model), c.turns);
        EXPECT_EQ(resets.size(), 0);
        EXPECT_EQ(ranges(changes), c.changed);
        EXPECT_EQ(ranges(inserts), c.inserted);
        EXPECT_EQ(ranges(removals), c.removed);
        // The same again changes nothing.
        changes.clear();
        model.setTranscript(c.segments, c.names);
        EXPECT_TRUE(changes.isEmpty());
    }
}

TEST(SpeakerTurnModelTest, ARenameRepaintsOnlyTheNameAndAColourFollowsTheOrderOfAppearance)
{
    SpeakerTurnModel model(Qt::gray);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const Segments segments{said("one", 0, "B"), said("two", 1, "A"), said("three", 2, std::nullopt)};
    model.setTranscript(segments, {});
    const QColor firstColour = model.index(0).data(SpeakerTurnModel::ColorRole).value<QColor>();
    EXPECT_EQ(model.index(2).data(SpeakerTurnModel::NameRole).toString(), "Unknown");
    EXPECT_EQ(model.index(2).data(SpeakerTurnModel::ColorRole).value<QColor>(), QColor(Qt::gray));

    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.setTranscript(segments, {{"B", "Bo"}});
    ASSERT_EQ(changes.size(), 1);
    // Only the name: the turn's height stays, so nothing is laid out again.
    EXPECT_EQ(changes[0][2].value<QList<int>>(), QList<int>{SpeakerTurnModel::NameRole});
    EXPECT_EQ(model.index(0).data(SpeakerTurnModel::ColorRole).value<QColor>(), firstColour);
}

namespace {
// Makes the window the one the keys go to.
void activate(QWidget& window)
{
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
}

// Waits until every row of the list is laid out.
void waitForRows(const QAbstractItemView& list)
{
    const QModelIndex last = list.model()->index(list.model()->rowCount() - 1, 0);
    EXPECT_TRUE(ViewTest::waitUntil([&] { return list.visualRect(last).isValid() && list.height() > 0; }));
    QApplication::processEvents();
}

// Moves the pointer with the left button held to `to`, in the coordinates of `widget`.
void dragTo(QWidget* widget, QPoint to)
{
    QMouseEvent drag(QEvent::MouseMove, to, widget->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &drag);
}

// Presses the keys on whatever has the focus, as a keyboard does.
void pressKeys(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, key, modifiers);
}

// Ctrl+C, and what it put on the clipboard.
QString copiedWithKeys()
{
    pressKeys(Qt::Key_C, Qt::ControlModifier);
    return QApplication::clipboard()->text();
}

// Picks the item of the context menu opened at `point` on the list.
void pickFromContextMenu(SpeakerTurnList& list, QPoint point, const QString& item)
{
    QContextMenuEvent open(QContextMenuEvent::Mouse, point, list.viewport()->mapToGlobal(point));
    QApplication::sendEvent(list.viewport(), &open);
    QMenu* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
    QAction* action = nullptr;
    for (QAction* candidate : menu->actions())
        if (candidate->text() == item)
            action = candidate;
    ASSERT_NE(action, nullptr) << item.toStdString();
    ASSERT_TRUE(action->isEnabled()) << item.toStdString();
    menu->close();
    action->trigger();
}

class SpeakerTurnsViewTest : public DetailFixture {
protected:
    // Shows the turns in a window of that width, laid out.
    SpeakerTranscriptView& showTurns(const Segments& segments, int width, const SpeakerNames& names = {})
    {
        shown = std::make_unique<SpeakerTranscriptView>(segments, names, [](const QString&, const QString&) {});
        shown->resize(width, 400);
        shown->show();
        list = shown->turnList();
        waitForRows(*list);
        return *shown;
    }
    QRect textRect(int row) const
    {
        return list->delegate()->textRect(list->visualRect(list->model()->index(row, 0)), row);
    }
    // A place on the first line of the text of `row`, `x` from its left.
    QPoint onText(int row, int x = 1) const
    {
        return textRect(row).topLeft() + QPoint(x, QFontMetrics(list->delegate()->textFont()).height() / 2);
    }
    // How many of the list's pixels in `area` have the colour of selected text's background.
    int highlighted(const QImage& image, const QRect& area) const
    {
        const QRgb highlight = list->palette().color(QPalette::Active, QPalette::Highlight).rgb();
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += image.pixel(x, y) == highlight ? 1 : 0;
        return count;
    }

    std::unique_ptr<SpeakerTranscriptView> shown;
    SpeakerTurnList* list = nullptr;
};

const Segments conversation{
    said("Good morning everyone, let's get started with the quarterly planning review of the budget.", 0, "A"),
    said("We should ship the release before Friday because customers asked about pricing.", 4, "B"),
    said("Agreed, and the design review moves to next week.", 9, "A")};

// Calls `painted` as the widget is about to paint.
class WhenPainted : public QObject {
public:
    WhenPainted(QWidget& widget, std::function<void()> painted) : m_painted(std::move(painted))
    {
        widget.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted();
        return false;
    }

private:
    std::function<void()> m_painted;
};

// Talk a few rows long: sentences that end where a row may be cut.
QString talkOfLength(qsizetype length)
{
    QString talk;
    for (int line = 0; talk.size() < length; ++line)
        talk += QStringLiteral("We should ship the release before Friday, point %1. ").arg(line);
    return talk;
}
}

TEST_F(SpeakerTurnsViewTest, TheListIsAsTallAsItsTurnsAndTheirTextsWrapToItsWidth)
{
    showTurns(conversation, 700);
    const int wide = list->height();
    const QRect lastRow = list->visualRect(list->model()->index(2, 0));
    EXPECT_EQ(lastRow.bottom() + 1, wide) << "no turn is cut off or scrolled";
    // A label laid out like the old turns' text takes exactly the painted height.
    QLabel text(conversation[0].text);
    text.setFont(list->delegate()->textFont());
    text.setWordWrap(true);
    text.setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (int width : {700, 240}) {
        shown->resize(width, 400);
        ASSERT_TRUE(ViewTest::waitUntil([&] { return list->delegate()->rowWidth() == list->viewport()->width(); }));
        QApplication::processEvents();
        EXPECT_EQ(textRect(0).height(), text.heightForWidth(list->viewport()->width())) << width;
        EXPECT_EQ(list->visualRect(list->model()->index(2, 0)).bottom() + 1, list->height()) << width;
    }
    EXPECT_GT(list->height(), wide) << "narrower, the texts take more lines";
}

// Ctrl+A, or Select All in the context menu, selects the whole transcript
// however many rows it is cut into, and shows it selected in each; Copy puts it
// on the clipboard with the speakers and times as shown, and without the
// places to wrap a long run that only the layout has.
TEST_F(SpeakerTurnsViewTest, SelectAllAndCopyTakeTheWholeTranscriptAsShown)
{
    const QString longTurn = talkOfLength(3 * TextPieces::maxLength);
    const QString link = QStringLiteral("https://example.com/share/") + QString(300, u'x');
    const QString plain = talkOfLength(3 * TextPieces::maxLength) + QStringLiteral("The notes are at ") + link +
                          QStringLiteral("\nBye.");
    for (const bool withMenu : {false, true}) {
        SCOPED_TRACE(withMenu ? "context menu" : "keys");
        Recording recording = ViewTest::meeting("Planning");
        recording.transcript = plain;
        TranscriptPanel panel({recording, false, std::nullopt, {}}, [](auto, auto) { return true; }, [] {}, store,
                              keys, preferences);
        SpeakerTranscriptView turns({said(longTurn, 0, "A"), conversation[1], said(link, 3725, "A")},
                                    {{"A", "Ana"}}, [](const QString&, const QString&) {});
        const struct {
            const char* name;
            QWidget& window;
            QString expected;
        } cases[] = {
            {"speaker turns", turns,
             "Ana 0:00\n" + longTurn + "\n\nB 0:04\n" + conversation[1].text + "\n\nAna 1:02:05\n" + link},
            {"plain transcript", panel, plain},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            c.window.resize(700, 2000);
            c.window.show();
            list = c.window.findChild<SpeakerTurnList*>();
            ASSERT_NE(list, nullptr);
            waitForRows(*list);
            ASSERT_GT(list->model()->rowCount(), 3) << "the transcript is cut into rows";
            activate(c.window);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onText(1, 20));
            QApplication::clipboard()->clear();
            if (withMenu) {
                pickFromContextMenu(*list, onText(1, 20), QStringLiteral("Select All"));
                pickFromContextMenu(*list, onText(1, 20), QStringLiteral("&Copy"));
            } else {
                pressKeys(Qt::Key_A, Qt::ControlModifier);
                pressKeys(Qt::Key_C, Qt::ControlModifier);
            }
            EXPECT_EQ(QApplication::clipboard()->text(), c.expected);
            const QImage painted = list->grab().toImage();
            for (int row = 0; row < list->model()->rowCount(); ++row)
                EXPECT_GT(highlighted(painted, textRect(row)), 100) << "row " << row << " shows as selected";
            c.window.hide();
        }
    }
}

// A drag selects from where it began across the turns it passes, and scrolls
// the transcript on while the pointer stays past the edge of the view.
TEST_F(SpeakerTurnsViewTest, ADragSelectsAcrossTurnsAndScrollsOnPastTheEdge)
{
    Segments segments;
    for (int turn = 0; turn < 40; ++turn)
        segments.append(said(QStringLiteral("Turn %1: we should ship the release before Friday because customers "
                                            "asked about pricing, and the design review moves.").arg(turn),
                             turn * 10, turn % 2 ? "B" : "A"));
    QScrollArea scroller;
    scroller.setWidgetResizable(true);
    auto* turns = new SpeakerTranscriptView(segments, {}, [](const QString&, const QString&) {});
    scroller.setWidget(turns);
    scroller.resize(600, 300);
    scroller.show();
    list = turns->turnList();
    waitForRows(*list);
    activate(scroller);
    // Turns `first` to `last` as copied, from the text of the first.
    const auto whole = [&](int first, int last) {
        QString text = segments[first].text;
        for (int turn = first + 1; turn <= last; ++turn) {
            const QString start = turns->turns()->index(turn).data(SpeakerTurnModel::StartLabelRole).toString();
            text += QStringLiteral("\n\n%1 %2\n").arg(*segments[turn].speakerId, start) + segments[turn].text;
        }
        return text;
    };

    // Across three turns in sight.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, onText(0));
    dragTo(list->viewport(), onText(2, 60));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, onText(2, 60));
    const QString threeTurns = copiedWithKeys();
    EXPECT_TRUE(threeTurns.startsWith(whole(0, 1) + QStringLiteral("\n\nA 0:20\nTurn 2"))) << threeTurns.toStdString();
    EXPECT_TRUE(whole(0, 2).startsWith(threeTurns)) << threeTurns.toStdString();

    // Held below the view, the pointer scrolls the transcript and the selection goes on with it.
    QScrollBar* bar = scroller.verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, onText(0));
    const QPoint below = list->viewport()->mapFrom(&scroller, QPoint(100, scroller.height() + 40));
    dragTo(list->viewport(), below);
    ASSERT_TRUE(ViewTest::waitUntil([&] { return bar->value() > 600; })) << bar->value();
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, below);
    const int scrolled = bar->value();
    const QString past = copiedWithKeys();
    EXPECT_TRUE(past.startsWith(whole(0, 5))) << past.left(300).toStdString();
    EXPECT_TRUE(whole(0, 39).startsWith(past));
    // Let go, the pointer scrolls nothing more.
    QTest::qWait(100);
    EXPECT_EQ(bar->value(), scrolled);
}

// A long transcript is measured a slice at a time, the turns in sight first:
// a narrower window keeps the turn the reader was at the top of the view while
// the turns above it take their new heights, and once all are measured each
// turn is as tall as its text at the new width.
TEST_F(SpeakerTurnsViewTest, ANarrowerWindowKeepsTheReadersPlaceAsTheTurnsAboveGrow)
{
    Segments segments;
    for (int turn = 0; turn < 300; ++turn)
        segments.append(said(talkOfLength(200 + turn % 7 * 150), turn * 10, turn % 2 ? "B" : "A"));
    QScrollArea scroller;
    scroller.setWidgetResizable(true);
    auto* turns = new SpeakerTranscriptView(segments, {}, [](const QString&, const QString&) {});
    scroller.setWidget(turns);
    scroller.resize(700, 400);
    scroller.show();
    list = turns->turnList();
    const auto settled = [&] { return ViewTest::waitUntil([&] { return !list->isMeasuring(); }, 20000); };
    ASSERT_TRUE(settled());
    QScrollBar* bar = scroller.verticalScrollBar();
    const int reader = 200;
    const auto placeInView = [&] { return list->visualRect(list->model()->index(reader, 0)).top() - list->sight().top(); };
    bar->setValue(list->mapTo(turns, list->visualRect(list->model()->index(reader, 0)).topLeft()).y());
    QApplication::processEvents();
    const int before = placeInView();
    ASSERT_LE(std::abs(before), 5) << "the reader's turn is at the top of the view";

    // Every frame painted shows the reader's turn where it was.
    QList<int> painted;
    WhenPainted watch(*list->viewport(), [&] { painted.append(placeInView()); });
    scroller.resize(450, 400);
    ASSERT_TRUE(ViewTest::waitUntil([&] { return list->delegate()->rowWidth() == list->viewport()->width(); }));
    QApplication::processEvents();
    EXPECT_EQ(placeInView(), before) << "at once";
    ASSERT_TRUE(list->isMeasuring()) << "the turns out of sight wait for their turn";
    ASSERT_TRUE(settled());
    EXPECT_EQ(placeInView(), before) << "once every turn above has its new height";
    ASSERT_FALSE(painted.isEmpty());
    EXPECT_EQ(painted, QList<int>(painted.size(), before));

    QLabel text;
    text.setFont(list->delegate()->textFont());
    text.setWordWrap(true);
    for (int row : {0, reader, 299}) {
        text.setText(segments[row].text);
        EXPECT_EQ(textRect(row).height(), text.heightForWidth(list->viewport()->width())) << row;
    }
}

// Shift with a click takes the selection on from where it began, a plain
// click clears it, and a double click selects a word.
TEST_F(SpeakerTurnsViewTest, ShiftExtendsAClickClearsAndADoubleClickTakesAWord)
{
    showTurns(conversation, 520, {{"B", "Bea"}});
    activate(*shown);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onText(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, onText(2, 50));
    const QString extended = copiedWithKeys();
    const QString upToLast = conversation[0].text + "\n\nBea 0:04\n" + conversation[1].text + "\n\nA 0:09\n";
    EXPECT_TRUE(extended.startsWith(upToLast + "Ag")) << extended.toStdString();
    EXPECT_TRUE((upToLast + conversation[2].text).startsWith(extended)) << extended.toStdString();

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onText(1, 30));
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    EXPECT_EQ(copiedWithKeys(), "kept") << "nothing is selected any more";

    const QFontMetrics metrics(list->delegate()->textFont());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, onText(1, metrics.horizontalAdvance("We should sh")));
    EXPECT_EQ(copiedWithKeys(), "ship");
}

TEST_F(SpeakerTurnsViewTest, ThePanelKeepsItsTurnsAcrossARenameAndNewSegments)
{
    Recording recording = ViewTest::meeting("Kept");
    recording.transcript = QStringLiteral("x");
    recording.segments = conversation;
    store.save(recording);
    TranscriptPanel panel({recording, false, std::nullopt, {}}, [](auto, auto) { return true; }, [] {}, store, keys, preferences);
    panel.resize(700, 600);
    panel.show();
    auto* turns = panel.findChild<SpeakerTranscriptView*>();
    ASSERT_NE(turns, nullptr);
    QSignalSpy resets(turns->turns(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(turns->turns(), &QAbstractItemModel::rowsInserted);

    TranscriptPanel::renameSpeaker(store, recording.id, "B", "Bea");
    recording = *store.recording(recording.id);
    panel.setInputs({recording, false, std::nullopt, {}});
    ASSERT_EQ(panel.findChild<SpeakerTranscriptView*>(), turns);
    EXPECT_EQ(turns->chips().value(1)->accessibleName(), "Bea");
    EXPECT_EQ(turns->turns()->index(1).data(SpeakerTurnModel::NameRole).toString(), "Bea");

    const int before = turns->turnList()->height();
    recording.segments->append(said("One more thing before we go, about the launch date and the press release.", 20, "B"));
    panel.setInputs({recording, false, std::nullopt, {}});
    EXPECT_EQ(panel.findChild<SpeakerTranscriptView*>(), turns);
    EXPECT_EQ(inserts.size(), 1);
    EXPECT_TRUE(ViewTest::waitUntil([&] { return turns->turnList()->height() > before; }))
        << "the new turn is laid out and shown";
    EXPECT_EQ(resets.size(), 0);
    // A failure shows its card above the same turns.
    panel.setInputs({recording, false, QStringLiteral("boom"), {}});
    EXPECT_EQ(panel.findChild<SpeakerTranscriptView*>(), turns);
    EXPECT_EQ(resets.size(), 0);
}

// A megabyte in one turn, or as a plain transcript, is all there: in rows of a
// few thousand characters, which the list lays out one batch at a time, the
// first under the turn's header.
TEST_F(SpeakerTurnsViewTest, AMegabyteIsShownWholeInRowsOfBoundedLength)
{
    const QString megabyte(1 << 20, u'a');
    const auto joined = [](const SpeakerTurnModel& model, int end) {
        QString text;
        for (int row = 0; row < end; ++row)
            text += model.index(row).data().toString();
        return text;
    };
    SpeakerTurnModel turns(Qt::gray);
    turns.setTranscript({said(megabyte, 0, "A"), said("Bye.", 3600, "B")}, {});
    const int rows = turns.rowCount();
    ASSERT_GT(rows, 100);
    EXPECT_EQ(joined(turns, rows - 1), megabyte);
    EXPECT_EQ(shownTurns(turns).constLast(), "B: Bye.");
    for (int row = 0; row < rows; ++row) {
        EXPECT_EQ(turns.row(row).headed, row == 0 || row == rows - 1) << row;
        EXPECT_LE(turns.index(row).data().toString().size(), 2 * TextPieces::maxLength) << row;
    }

    QString talk;
    for (int line = 0; talk.size() < 3 * TextPieces::maxLength; ++line)
        talk += QStringLiteral("Unknown: We should ship the release before Friday, line %1.\n").arg(line);
    Recording recording = ViewTest::meeting("Plain");
    recording.transcript = talk + megabyte;
    TranscriptPanel panel({recording, false, std::nullopt, {}}, [](auto, auto) { return true; }, [] {}, store, keys,
                          preferences);
    panel.resize(700, 600);
    panel.show();
    auto* plain = panel.findChild<SpeakerTurnList*>();
    ASSERT_NE(plain, nullptr);
    const auto& model = *static_cast<const SpeakerTurnModel*>(plain->model());
    EXPECT_EQ(joined(model, model.rowCount()), *recording.transcript);
    EXPECT_FALSE(model.row(0).headed);
}
