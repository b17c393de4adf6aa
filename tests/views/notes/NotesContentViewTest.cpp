/*
 * Checks how NotesContentView lays out meeting notes by reading the visible label texts in child
 * order. Cases cover block titles and their order under each template, how topics render, the time
 * chip's text and tooltip, and how the progress cards follow MapReduceProgress and refinement
 * kinds. Screenshots are saved only when MIRVEL_SCREENSHOT_DIR is set.
 */
#include "views/notes/NotesContentView.h"
#include "views/notes/NotesProgressViews.h"
#include "languagemodels/MapReduceProgress.h"

#include <QByteArray>

#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

namespace {

// Collects nonempty label texts visible relative to root, in findChildren order, which the
// ordering checks below rely on matching the layout's order.
QStringList texts(const QWidget* root)
{
    QStringList list;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && label->isVisibleTo(root))
            list.append(label->text());
    }
    return list;
}

// Fills every notes block once, with the decision listed twice so both copies must show, and an
// action item spanning 65.4 to 130 seconds; the template name is set only when one is given.
MeetingNotes fullNotes(const char* templateRaw)
{
    MeetingNotes notes;
    notes.summary = QStringLiteral("We met.");
    notes.keyTakeaways = QStringList{QStringLiteral("Pilot phase.")};
    notes.decisions = {QStringLiteral("Ship"), QStringLiteral("Ship")};
    MeetingNotes::ActionItem item;
    item.description = QStringLiteral("Send deck");
    item.assignee = QString();
    item.due = QStringLiteral("mañana");
    item.timeRange = TimeRange{65.4, 130};
    notes.actionItems = {item};
    MeetingNotes::Topic topic;
    topic.title = QStringLiteral("Pricing");
    topic.bullets = {QStringLiteral("25 UF."), QStringLiteral("Seen as high.")};
    notes.topics = {topic};
    notes.openQuestions = {QStringLiteral("Who pays?")};
    notes.nextSteps = {QStringLiteral("Demo")};
    notes.generatedAt = QDateTime::currentDateTimeUtc();
    notes.provider = QString();
    if (templateRaw)
        notes.templateRaw = QString::fromLatin1(templateRaw);
    return notes;
}

TEST(NotesContentView, BlocksInOrderTitledByTheNotesOwnTemplate)
{
    // Each case gives the stored template name, the title the summary block should get, and
    // whether topics read as one joined paragraph; null, briefing and an unknown name all fall
    // back to Summary.
    const struct {
        const char* templateRaw;
        const char* summaryTitle;
        bool narrative;
    } cases[] = {{nullptr, "Summary", false}, {"briefing", "Summary", false}, {"bogus", "Summary", false},
                 {"keyTakeaways", "Meeting purpose", false}, {"generalNotes", "Overview", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templateRaw ? c.templateRaw : "none");
        NotesContentView view;
        view.setNotes(fullNotes(c.templateRaw));
        const QStringList shown = texts(&view);
        const QStringList titles{QString::fromLatin1(c.summaryTitle), QStringLiteral("Key takeaways"),
                                 QStringLiteral("Decisions"), QStringLiteral("Action items"), QStringLiteral("Topics"),
                                 QStringLiteral("Open questions"), QStringLiteral("Next steps")};
        // Each title must appear after the previous one; a missing title gives index -1, which
        // fails against the starting -1 and any later index.
        qsizetype last = -1;
        for (const QString& title : titles) {
            const qsizetype at = shown.indexOf(title);
            EXPECT_GT(at, last) << title.toStdString();
            last = at;
        }
        EXPECT_EQ(shown.count(QStringLiteral("Ship")), 2);
        // The narrative template joins a topic's bullets with a space, so 25 UF. and Seen as high.
        // become one label; the others show each bullet apart.
        EXPECT_EQ(shown.contains(QStringLiteral("25 UF. Seen as high.")), c.narrative);
        EXPECT_EQ(shown.contains(QStringLiteral("25 UF.")), !c.narrative);
        EXPECT_TRUE(shown.contains(QStringLiteral("mañana")));
        // A start of 65.4 seconds shows as 1:05, its fraction dropped.
        EXPECT_TRUE(shown.contains(QStringLiteral("1:05")));
        // The last visible label is the footer, which ends in a separator even with an empty
        // provider.
        EXPECT_TRUE(shown.last().endsWith(QStringLiteral(" · ")));
        if (const QByteArray folder = qgetenv("MIRVEL_SCREENSHOT_DIR"); !folder.isEmpty() && c.templateRaw) {
            view.resize(560, view.sizeHint().height());
            view.grab().save(QString::fromUtf8(folder) + QStringLiteral("/notes-%1.png").arg(QLatin1String(c.templateRaw)));
        }
    }

    MeetingNotes bare;
    bare.provider = QStringLiteral("Claude (m)");
    NotesContentView view;
    view.setNotes(bare);
    const QStringList shown = texts(&view);
    EXPECT_EQ(shown.size(), 2);  // the summary title over an empty summary, and the footer
    EXPECT_EQ(shown[0], QStringLiteral("Summary"));
}

TEST(NotesContentView, TimeChipShowsTheStartWithTheSpanAsTooltip)
{
    // A start of an hour or more gains an hour field, so 3725 s reads 1:02:05; a negative start
    // shows as 0:00, and an end of 2 s reads 0:02.
    const struct {
        TimeRange range;
        const char* label;
        const char* tooltip;
    } cases[] = {{{65.4, 130}, "1:05", "1:05 – 2:10"}, {{3725, 3726}, "1:02:05", "1:02:05 – 1:02:06"}, {{-3, 2}, "0:00", "0:00 – 0:02"}};
    for (const auto& c : cases) {
        std::unique_ptr<QWidget> chip(makeTimeChip(c.range, nullptr));
        EXPECT_EQ(texts(chip.get()), QStringList{QString::fromLatin1(c.label)});
        EXPECT_EQ(chip->toolTip(), QString::fromUtf8(c.tooltip));
    }
}

TEST(NotesProgressViews, FollowTheStepAndTheRefinementCase)
{
    MapReduceProgress progress;
    GeneratingProgressView card(progress);
    EXPECT_TRUE(texts(&card).contains(QStringLiteral("Generating structured notes…")));
    EXPECT_FALSE(card.findChild<QProgressBar*>()->isVisibleTo(&card));
    // The bar stays hidden until progress gets a step; a fraction of 0.5 sets it to 500, a
    // thousandths scale.
    progress.set(QStringLiteral("Analyzing section 2 of 3…"), 0.5);
    EXPECT_TRUE(texts(&card).contains(QStringLiteral("Analyzing section 2 of 3…")));
    EXPECT_TRUE(card.findChild<QProgressBar*>()->isVisibleTo(&card));
    EXPECT_EQ(card.findChild<QProgressBar*>()->value(), 500);

    using Kind = NotesManager::RefinementStatus::Kind;
    EXPECT_EQ(RefinementProgressView::label(Kind::analyzing), QStringLiteral("Reviewing the notes and drafting clarifying questions…"));
    EXPECT_EQ(RefinementProgressView::label(Kind::revising), QStringLiteral("Applying your answers and refining the notes…"));
    // awaitingAnswers has no text of its own and falls back to the generic Working….
    EXPECT_EQ(RefinementProgressView::label(Kind::awaitingAnswers), QStringLiteral("Working…"));
}

}  // namespace
