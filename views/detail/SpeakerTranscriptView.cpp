/*
 * Shows a transcript grouped into speaker turns, with a row of speaker chips above it for renaming
 * speakers. Segments and stored names go into a SpeakerTurnModel, SpeakerTurnList draws the turns,
 * and one chip is built for each speaker id the model reports. A chip opens a top-level popover,
 * and its save passes the typed name, bound to the chip's speaker id, to the callback the view was
 * given. The chip row is rebuilt only when ids or names change, so an open popover survives
 * updates that leave the speakers alone.
 */
#include "views/detail/SpeakerTranscriptView.h"

#include "views/common/RoundedBox.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"
#include "views/detail/SpeakerTurnList.h"
#include "views/detail/SpeakerTurnModel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

SpeakerRenamePopover::SpeakerRenamePopover(const QString& displayName, const QString& draft,
                                           std::function<void(QString)> onSave, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_onSave(std::move(onSave))
{
    // Qt::Popup makes the frame its own top-level window, which closes when the user clicks
    // outside it.
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    //: Title of the popover that names a speaker; %1 is the speaker's current name
    QLabel* title = plainLabel(tr("Rename %1").arg(displayName), TextStyle::subheadline, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    m_field = new QLineEdit(draft, this);
    //: Placeholder of the speaker name field
    m_field->setPlaceholderText(tr("Name"));
    m_field->setFixedWidth(200);
    // Return in the field and the Save button both lead to save().
    connect(m_field, &QLineEdit::returnPressed, this, &SpeakerRenamePopover::save);
    column->addWidget(m_field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    //: Button that stores a speaker's name
    auto* saveButton = new QPushButton(tr("Save"), this);
    saveButton->setDefault(true);
    connect(saveButton, &QPushButton::clicked, this, &SpeakerRenamePopover::save);
    buttons->addWidget(saveButton);
    column->addLayout(buttons);
}

void SpeakerRenamePopover::save()
{
    // The popover goes first: the owner's save rebuilds the view that made it.
    const QString text = m_field->text();
    // Moving the callback into a local keeps it callable after the popover is closed and scheduled
    // for deletion.
    std::function<void(QString)> onSave = std::move(m_onSave);
    close();
    deleteLater();
    if (onSave)
        onSave(text);
}

SpeakerChip::SpeakerChip(QString speakerId, QString displayName, QColor color, std::function<void(QString)> onRename,
                         QWidget* parent)
    : QAbstractButton(parent),
      m_speakerId(std::move(speakerId)),
      m_displayName(std::move(displayName)),
      m_color(std::move(color)),
      m_onRename(std::move(onRename))
{
    setCursor(Qt::PointingHandCursor);
    setFont(styledFont(TextStyle::caption));
    setAccessibleName(m_displayName);
    connect(this, &QAbstractButton::clicked, this, &SpeakerChip::openRename);
}

QSize SpeakerChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Left padding 9, dot 7, gap 5, name, gap 5, pencil 12, right padding 9; a name 60 px wide
    // gives 107 px, and the height adds 4 px above and below the font.
    return {9 + 7 + 5 + metrics.horizontalAdvance(m_displayName) + 5 + 12 + 9, metrics.height() + 8};
}

void SpeakerChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    fill.setAlphaF(0.12f);
    QPainterPath capsule;
    // A corner radius of half the height turns the rectangle into a capsule, filled with the
    // speaker colour at 12 % opacity.
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, fill);
    const int middle = height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    // The 7 px dot starts 9 px in and is centred vertically, matching the widths in sizeHint.
    painter.drawEllipse(QRectF(9, middle - 3.5, 7, 7));
    painter.setPen(palette().color(QPalette::WindowText));
    const int textLeft = 9 + 7 + 5;
    const int textWidth = QFontMetrics(font()).horizontalAdvance(m_displayName);
    painter.drawText(QRect(textLeft, 0, textWidth, height()), Qt::AlignVCenter | Qt::TextSingleLine, m_displayName);
    painter.setOpacity(0.42);
    // The pencil follows the name after the same 5 px gap and is drawn faded.
    symbolIcon(QStringLiteral("pencil")).paint(&painter, QRect(textLeft + textWidth + 5, middle - 6, 12, 12));
}

SpeakerChip::~SpeakerChip()
{
    // The popover has no parent, so the chip must dispose of it; deleteLater waits until any save
    // in progress has returned.
    if (m_popover)
        m_popover->deleteLater();
}

void SpeakerChip::openRename()
{
    // A stored name starts the field; a speaker shown by its id starts it empty.
    const QString draft = m_displayName != m_speakerId ? m_displayName : QString();
    // At most one popover per chip: an earlier one is scheduled for deletion before the new one
    // opens.
    if (m_popover)
        m_popover->deleteLater();
    // Not a child: saving rebuilds the transcript, chip included, while the
    // popover's own button is still being clicked.
    auto* popover = new SpeakerRenamePopover(m_displayName, draft, m_onRename, nullptr);
    m_popover = popover;
    popover->adjustSize();
    // The position is in screen coordinates, because the popover is a top-level window; it sits 4
    // px below the chip.
    popover->move(mapToGlobal(QPoint(0, height() + 4)));
    popover->show();
    popover->field()->setFocus();
}

SpeakerTranscriptView::SpeakerTranscriptView(const QList<TranscriptSegment>& segments, const SpeakerNames& speakerNames,
                                             std::function<void(QString, QString)> onRename, QWidget* parent)
    : QWidget(parent),
      m_onRename(std::move(onRename)),
      m_column(new QVBoxLayout(this)),
      m_turns(new SpeakerTurnModel(emphasisColor(this, TextEmphasis::secondary), this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
    auto* box = new RoundedBox(this);
    auto* inset = new QVBoxLayout(box);
    inset->setContentsMargins(12, 12, 12, 12);
    m_turnList = new SpeakerTurnList(*m_turns, box);
    inset->addWidget(m_turnList);
    m_column->addWidget(box);
    setTranscript(segments, speakerNames);
}

void SpeakerTranscriptView::setTranscript(const QList<TranscriptSegment>& segments, const SpeakerNames& speakerNames)
{
    m_turns->setTranscript(segments, speakerNames);
    // The chips are built after the model is updated, so they read the new speaker ids and names.
    refreshChips();
}

void SpeakerTranscriptView::refreshChips()
{
    QList<std::pair<QString, QString>> names;
    for (const QString& id : m_turns->speakerIds())
        names.append({id, m_turns->speakerName(id)});
    // Rebuilt only when a chip would change: an open rename stays open otherwise.
    if (names == m_chipNames)
        return;
    m_chipNames = names;
    // Deleting the old scroll area takes its strip and chips with it; a transcript without
    // speakers leaves no row at all.
    delete std::exchange(m_chipRow, nullptr);
    if (names.isEmpty())
        return;
    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    auto* strip = new QWidget(scroller);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QLabel* wave = symbolLabel(QStringLiteral("person.wave.2"), 14, strip);
    row->addWidget(wave);
    for (const auto& [id, name] : names) {
        // Each chip gets its own copy of the view's callback bound to its speaker id, so the
        // popover passes only the typed name.
        auto rename = [onRename = m_onRename, id](const QString& typed) { onRename(id, typed); };
        row->addWidget(new SpeakerChip(id, name, m_turns->speakerColor(id), rename, strip));
    }
    row->addStretch();
    scroller->setWidget(strip);
    // With both scroll bars off, the fixed height holds exactly one line of chips.
    scroller->setFixedHeight(strip->sizeHint().height());
    // No taller than its chips: spare room in the tab stays below the transcript.
    scroller->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Index 0 puts the chip row above the rounded box that holds the turns.
    m_column->insertWidget(0, scroller);
    m_chipRow = scroller;
}

QList<SpeakerChip*> SpeakerTranscriptView::chips() const
{
    // The search is recursive, so it finds the chips inside the strip; popovers have no parent and
    // are not found.
    return findChildren<SpeakerChip*>();
}
