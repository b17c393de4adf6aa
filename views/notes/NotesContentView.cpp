/*
 * Turns one MeetingNotes value into a stack of titled sections under a single document widget,
 * which setNotes rebuilds from scratch on each call. The summary section and the footer always
 * appear. Each other section appears only when its list is non-empty, and key takeaways also need
 * to be present. The anonymous helpers each return a newly built widget, and sectionBlock or
 * stacked reparents the content they are given, so content may be built without a parent. The
 * notes' own template picks the summary's title and whether topics read as paragraphs or as
 * bullets.
 */
#include "views/notes/NotesContentView.h"

#include "library/SettingsEnums.h"
#include "library/TimeLabels.h"
#include "views/common/FormatDate.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

// A missing or unrecognised template string falls back to briefing, so such notes get the
// "Summary" title and bulleted topics.
NotesTemplate templateOf(const MeetingNotes& notes)
{
    return fromRawValue<NotesTemplate>(notes.templateRaw.value_or(QString())).value_or(NotesTemplate::briefing);
}

// Word-wrapped label that the reader can select and copy with mouse or keyboard but cannot edit.
QLabel* selectableText(const QString& text, TextStyle style, QWidget* parent)
{
    QLabel* label = plainLabel(text, style, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// A titled block: symbol and title in the headline font, content inset below.
QWidget* sectionBlock(const QString& title, const QString& symbol, QWidget* content, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    header->addWidget(symbolLabel(symbol, 16, block));
    header->addWidget(plainLabel(title, TextStyle::headline, block));
    header->addStretch();
    column->addLayout(header);
    // Reparenting here lets callers pass content built with a null parent, such as the summary
    // label or a stacked() holder, and the block then owns it; the 4-pixel left margin insets the
    // content under the header.
    content->setParent(block);
    content->setContentsMargins(4, 0, 0, 0);
    column->addWidget(content);
    return block;
}

QWidget* bulletList(const QStringList& items, QWidget* parent = nullptr)
{
    auto* list = new QWidget(parent);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (const QString& item : items) {
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        // The bullet sits in its own column aligned to the top, while the text takes the stretch,
        // so a wrapped item's later lines stay to the right of the bullet.
        QLabel* bullet = plainLabel(QStringLiteral("•"), TextStyle::body, list);
        setTextColor(bullet, emphasisColor(list, TextEmphasis::secondary));
        row->addWidget(bullet, 0, Qt::AlignTop);
        row->addWidget(selectableText(item, TextStyle::body, list), 1);
        column->addLayout(row);
    }
    return list;
}

// The holder is created without a parent and every passed widget is reparented onto it; ownership
// of the holder passes on when the caller hands it to sectionBlock.
QWidget* stacked(const QList<QWidget*>& widgets, int spacing)
{
    auto* holder = new QWidget();
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    for (QWidget* widget : widgets) {
        widget->setParent(holder);
        column->addWidget(widget);
    }
    return holder;
}

QWidget* actionItemRow(const MeetingNotes::ActionItem& item)
{
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(symbolLabel(QStringLiteral("square"), 16, row), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    auto* first = new QHBoxLayout();
    first->setSpacing(6);
    first->addWidget(selectableText(item.description, TextStyle::body, row), 1);
    // The chip appears only for items that carry a time range; items without one get the full row
    // width for their text.
    if (item.timeRange)
        first->addWidget(makeTimeChip(*item.timeRange, row), 0, Qt::AlignTop);
    column->addLayout(first);
    auto* facts = new QHBoxLayout();
    facts->setSpacing(8);
    // Adds an icon and a secondary caption only for a fact that is present and non-empty, so an
    // assignee of "" adds nothing.
    const auto addFact = [&](const std::optional<QString>& text, const QString& symbol) {
        if (!text || text->isEmpty())
            return;
        facts->addWidget(symbolLabel(symbol, 12, row));
        QLabel* label = plainLabel(*text, TextStyle::caption, row);
        setTextColor(label, emphasisColor(row, TextEmphasis::secondary));
        facts->addWidget(label);
    };
    addFact(item.assignee, QStringLiteral("person"));
    addFact(item.due, QStringLiteral("calendar"));
    // The facts row is attached only when at least one fact landed in it, counted before the
    // stretch is added. Otherwise the never-attached layout has no owner, so it is deleted here.
    if (facts->count() > 0) {
        facts->addStretch();
        column->addLayout(facts);
    } else {
        delete facts;
    }
    layout->addLayout(column, 1);
    return row;
}

QWidget* topicBlock(const MeetingNotes::Topic& topic, bool narrative)
{
    auto* block = new QWidget();
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    // Topic titles use the subheadline style made bold, so they stand apart from the
    // headline-styled section titles.
    QLabel* title = plainLabel(topic.title, TextStyle::subheadline, block);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    if (topic.timeRange)
        header->addWidget(makeTimeChip(*topic.timeRange, block));
    header->addStretch();
    column->addLayout(header);
    // General notes carry each topic as one narrative paragraph.
    if (narrative)
        column->addWidget(selectableText(topic.bullets.join(QLatin1Char(' ')), TextStyle::body, block));
    else
        column->addWidget(bulletList(topic.bullets, block));
    return block;
}

}  // namespace

// Only the start time is shown on the chip; the tooltip gives "start – end". The object name
// scopes the style sheet to the chip itself, so the tinted rounded background does not cascade to
// its child labels, and WA_StyledBackground makes a plain QWidget paint it.
QWidget* makeTimeChip(const TimeRange& range, QWidget* parent)
{
    auto* chip = new QWidget(parent);
    chip->setObjectName(QStringLiteral("timeChip"));
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setStyleSheet(QStringLiteral("QWidget#timeChip { background: rgba(128, 128, 128, 31); border-radius: 8px; }"));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(3);
    row->addWidget(symbolLabel(QStringLiteral("clock"), 10, chip));
    QLabel* start = plainLabel(formatTimestamp(range.start), TextStyle::caption2, chip);
    setTextColor(start, emphasisColor(chip, TextEmphasis::secondary));
    row->addWidget(start);
    chip->setToolTip(formatTimestamp(range.start) + QStringLiteral(" – ") + formatTimestamp(range.end));
    // A fixed size policy keeps the chip at its content size beside a stretching description or
    // title.
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

NotesContentView::NotesContentView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Worked cases: keyTakeaways notes are titled "Meeting purpose" and generalNotes notes "Overview".
// Briefing breaks out to "Summary", which templateOf also yields for a missing or unparsable
// template.
QString NotesContentView::summaryTitle(const MeetingNotes& notes)
{
    switch (templateOf(notes)) {
    case NotesTemplate::keyTakeaways:
        return tr("Meeting purpose");
    case NotesTemplate::generalNotes:
        return tr("Overview");
    case NotesTemplate::briefing:
        break;
    }
    return tr("Summary");
}

void NotesContentView::setNotes(const MeetingNotes& notes)
{
    // Deleting the old document also takes it out of the layout, so repeated calls leave exactly
    // one document. On the first call m_document is null and the delete does nothing.
    delete m_document;
    m_document = new QWidget(this);
    layout()->addWidget(m_document);
    auto* column = new QVBoxLayout(m_document);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    // The summary section is added unconditionally, even when its text is empty.
    column->addWidget(sectionBlock(summaryTitle(notes), QStringLiteral("text.alignleft"),
                                   selectableText(notes.summary, TextStyle::body, nullptr), m_document));
    if (notes.keyTakeaways && !notes.keyTakeaways->isEmpty())
        column->addWidget(sectionBlock(tr("Key takeaways"), QStringLiteral("star.bubble"), bulletList(*notes.keyTakeaways), m_document));
    if (!notes.decisions.isEmpty())
        column->addWidget(sectionBlock(tr("Decisions"), QStringLiteral("checkmark.seal"), bulletList(notes.decisions), m_document));
    if (!notes.actionItems.isEmpty()) {
        QList<QWidget*> rows;
        for (const MeetingNotes::ActionItem& item : notes.actionItems)
            rows.append(actionItemRow(item));
        column->addWidget(sectionBlock(tr("Action items"), QStringLiteral("checklist"), stacked(rows, 8), m_document));
    }
    if (!notes.topics.isEmpty()) {
        // The template is read once for all topics. General notes render each topic as one
        // paragraph and space topics 16 pixels apart instead of 12.
        const bool narrative = templateOf(notes) == NotesTemplate::generalNotes;
        QList<QWidget*> blocks;
        for (const MeetingNotes::Topic& topic : notes.topics)
            blocks.append(topicBlock(topic, narrative));
        column->addWidget(sectionBlock(tr("Topics"), QStringLiteral("list.bullet.indent"),
                                       stacked(blocks, narrative ? 16 : 12), m_document));
    }
    if (!notes.openQuestions.isEmpty())
        column->addWidget(sectionBlock(tr("Open questions"), QStringLiteral("questionmark.circle"), bulletList(notes.openQuestions), m_document));
    if (!notes.nextSteps.isEmpty())
        column->addWidget(sectionBlock(tr("Next steps"), QStringLiteral("arrow.right.circle"), bulletList(notes.nextSteps), m_document));

    // The footer names when the notes were generated and by which provider, right-aligned in the
    // faintest emphasis.
    QLabel* footer = plainLabel(tr("Generated %1 · %2").arg(abbreviatedDateTime(notes.generatedAt), notes.provider),
                                TextStyle::caption2, m_document);
    footer->setAlignment(Qt::AlignRight);
    setTextColor(footer, emphasisColor(m_document, TextEmphasis::tertiary));
    column->addWidget(footer);
}
