#include "DetailFixture.h"

#include "views/common/TextPieces.h"
#include "views/detail/SpeakerTranscriptView.h"
#include "views/detail/SpeakerTurnDelegate.h"
#include "views/detail/SpeakerTurnList.h"
#include "views/detail/SpeakerTurnModel.h"
#include "views/detail/TranscriptPanel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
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
class SpeakerTurnsViewTest : public DetailFixture {
protected:
    // Shows the turns in a window of that width, laid out.
    SpeakerTranscriptView& showTurns(const Segments& segments, int width)
    {
        shown = std::make_unique<SpeakerTranscriptView>(segments, SpeakerNames(), [](const QString&, const QString&) {});
        shown->resize(width, 400);
        shown->show();
        list = shown->turnList();
        const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
        EXPECT_TRUE(ViewTest::waitUntil([&] { return list->visualRect(last).isValid() && list->height() > 0; }));
        QApplication::processEvents();
        return *shown;
    }
    QRect textRect(int row) const
    {
        return list->delegate()->textRect(list->visualRect(list->model()->index(row, 0)), row);
    }

    std::unique_ptr<SpeakerTranscriptView> shown;
    SpeakerTurnList* list = nullptr;
};

const Segments conversation{
    said("Good morning everyone, let's get started with the quarterly planning review of the budget.", 0, "A"),
    said("We should ship the release before Friday because customers asked about pricing.", 4, "B"),
    said("Agreed, and the design review moves to next week.", 9, "A")};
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

TEST_F(SpeakerTurnsViewTest, TheTextUnderThePointerIsSelectableAndLooksTheSame)
{
    showTurns(conversation, 520);
    const QImage painted = shown->grab().toImage();
    // Hovering lifts the selectable text onto the turn, where the painted one was.
    QTest::mouseMove(list->viewport(), textRect(1).center());
    QApplication::processEvents();
    QLabel* selectable = list->selectableText();
    ASSERT_TRUE(selectable->isVisible());
    EXPECT_EQ(selectable->geometry(), textRect(1));
    EXPECT_EQ(selectable->text(), conversation[1].text);
    EXPECT_EQ(shown->grab().toImage(), painted) << "the label must not show through the painting";

    // Dragging across a turn's text selects part of it, as in a label.
    selectable->setSelection(0, 5);
    ASSERT_EQ(selectable->selectedText(), "We sh");
    // The selection stays put while the pointer passes over other turns...
    QTest::mouseMove(list->viewport(), textRect(2).center());
    EXPECT_EQ(selectable->geometry(), textRect(1));
    // ...and a press on another turn's text starts selecting there at once.
    const QRect target = textRect(0);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, target.topLeft() + QPoint(1, target.height() / 4));
    QMouseEvent drag(QEvent::MouseMove, QPointF(target.left() + 120, target.top() + target.height() / 4),
                     list->viewport()->mapToGlobal(QPointF(target.left() + 120, target.top() + target.height() / 4)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drag);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, target.topLeft() + QPoint(120, target.height() / 4));
    EXPECT_EQ(selectable->geometry(), target);
    EXPECT_FALSE(selectable->selectedText().isEmpty());
    EXPECT_TRUE(conversation[0].text.startsWith(selectable->selectedText())) << selectable->selectedText().toStdString();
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
// first under the turn's header; the text under the pointer is its row's alone.
TEST_F(SpeakerTurnsViewTest, AMegabyteIsShownWholeInRowsOfBoundedLength)
{
    const QString megabyte(1 << 20, u'a');
    const auto joined = [](const SpeakerTurnModel& model, int end) {
        QString text;
        for (int row = 0; row < end; ++row)
            text += model.index(row).data().toString();
        // The places to break a line that a run of one letter gets are not part of the text.
        return text.remove(QChar(0x200B));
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
    const QModelIndex later = model.index(5);
    ASSERT_TRUE(ViewTest::waitUntil([&] { return plain->visualRect(later).isValid(); }));
    plain->liftText(later);
    EXPECT_EQ(plain->selectableText()->text(), later.data().toString());
}
