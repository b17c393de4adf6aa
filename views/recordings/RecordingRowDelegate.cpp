/*
 * Lays out and paints each meeting row from the model's status and the RecordingRow values: a
 * header with an optional pulse, the elided title and three dots, a status line, and up to two
 * preview lines. Rows whose status is facts are painted once into a pixmap. It is kept in
 * m_pictures under the meeting id and reused while a hash of everything drawn, the size and the
 * pixel ratio still match. Live and working rows animate and are painted straight every time.
 * Preview wrapping is cached separately in m_previews, by meeting id, text and width. sizeHint,
 * paintRow and dotAt share the spacing constants, so heights, drawing and dot hits line up.
 */
#include "views/recordings/RecordingRowDelegate.h"

#include "views/common/BusySpinner.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"
#include "views/recordings/RecordingListModel.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QPainter>
#include <QPixmap>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {
constexpr int horizontalPadding = 8;
// The row's own 4 points above and below, and the sidebar's inset between rows.
constexpr int verticalPadding = 4 + 3;
constexpr int lineSpacing = 4;
constexpr int itemSpacing = 6;
constexpr int previewExtraSpace = 2;
constexpr int pulseSize = 14;
constexpr int dotSize = 6;
constexpr int dotSpacing = 3;
// Three dots and the two gaps between them: 3 × 6 + 2 × 3 = 24.
constexpr int dotsWidth = 3 * dotSize + 2 * dotSpacing;
constexpr int iconSize = 12;
constexpr int spinnerSize = 10;
// The preview on at most two lines: its own line breaks would waste them, and
// no more of it is measured than two lines of this width can hold.
QString flattened(const QString& text, const QFontMetrics& metrics, int width)
{
    // Example: a 244-wide line at an average character width of 6 keeps 3 × 244 / 6 + 16 = 138
    // characters, well over the roughly 81 that two lines hold.
    const qsizetype fits = 3 * qsizetype(width) / std::max(1, metrics.averageCharWidth()) + 16;
    QString flat = text.left(fits);
    // Line breaks become spaces one for one, so the text keeps its length.
    for (QChar& c : flat) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return flat;
}

// Draws `text` left-aligned in the line from `x`, centred vertically; gives the x after it.
int drawRun(QPainter* painter, int x, const QRect& line, const QString& text, const QFont& font, const QColor& color)
{
    painter->setFont(font);
    painter->setPen(color);
    const int width = QFontMetrics(font).horizontalAdvance(text);
    painter->drawText(QRect(x, line.top(), width, line.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    // The returned x already includes itemSpacing, so chained runs sit 6 apart.
    return x + width + itemSpacing;
}

void paintPulse(QPainter* painter, const QRectF& frame, double phase)
{
    // Opacities are multiplied by the row's own, which paintRow has set, and that value is
    // restored at the end.
    const double base = painter->opacity();
    const QPointF centre = frame.center();
    QColor halo = recordingRed();
    halo.setAlphaF(0.35f);
    painter->setPen(Qt::NoPen);
    painter->setOpacity(base * (1 - 0.6 * phase));
    painter->setBrush(halo);
    // At phase 0 the halo has radius 5 at full opacity. At phase 1 it grows to 9 at 40%, while the
    // 4-radius core drops to 55%.
    const double haloRadius = 5 * (1 + 0.8 * phase);
    painter->drawEllipse(centre, haloRadius, haloRadius);
    painter->setOpacity(base * (1 - 0.45 * phase));
    painter->setBrush(recordingRed());
    painter->drawEllipse(centre, 4.0, 4.0);
    painter->setOpacity(base);
}
}

RecordingRowDelegate::RecordingRowDelegate(const RecordingListModel& model, QObject* parent)
    : QStyledItemDelegate(parent),
      m_model(model),
      m_titleFont(styledFont(TextStyle::body)),
      m_captionFont(styledFont(TextStyle::caption)),
      m_captionBoldFont(styledFont(TextStyle::caption)),
      m_caption2Font(styledFont(TextStyle::caption2)),
      m_separatorFont(styledFont(TextStyle::body)),
      m_digitsFont(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
    // The bold caption starts as a copy of the caption font. The fixed-width digits font takes the
    // caption's size, so the running time matches the text beside it and its digits keep one
    // width.
    m_captionBoldFont.setBold(true);
    m_digitsFont.setPointSizeF(m_captionFont.pointSizeF());
}

void RecordingRowDelegate::setLockFade(const std::optional<QUuid>& liveId, double progress)
{
    // This only stores the values; the caller repaints. Cached row pictures include rowOpacity in
    // their key, so they redraw as the fade moves.
    m_fadeLiveId = liveId;
    m_fadeProgress = progress;
}

double RecordingRowDelegate::rowOpacity(int row) const
{
    const bool dimmed = m_fadeLiveId && m_model.id(row) != *m_fadeLiveId;
    // Example: progress 0.5 gives 1 + 0.5 × (0.45 − 1) = 0.725. Without a fade id every row is at
    // 1.
    return dimmed ? std::lerp(1.0, 0.45, m_fadeProgress) : 1.0;
}

int RecordingRowDelegate::headerHeight() const
{
    // At least the 14-point pulse, so the header has the same height for every row, live or not.
    return std::max(QFontMetrics(m_titleFont).height(), pulseSize);
}

int RecordingRowDelegate::previewLines(const QString& preview) const
{
    // One line when the flattened preview fits the width, else two, which is the most
    // previewLayout produces.
    const int width = m_rowWidth - 2 * horizontalPadding;
    const QFontMetrics metrics(m_caption2Font);
    return metrics.horizontalAdvance(flattened(preview, metrics, width)) > width ? 2 : 1;
}

const RecordingRowDelegate::PreviewLines& RecordingRowDelegate::previewLayout(const QUuid& id, const QString& preview,
                                                                               int width) const
{
    // Scrolling repaints the same rows again and again; shaping their text each
    // time would make every step slow.
    if (const PreviewLines* cached = m_previews.object(id); cached && cached->source == preview && cached->width == width)
        return *cached;
    const QFontMetrics metrics(m_caption2Font);
    auto* lines = new PreviewLines{preview, width, flattened(preview, metrics, width), {}};
    // Only text too wide for one line is wrapped. The first line is what QTextLayout fits into the
    // width, breaking at words or anywhere when a word alone is too long; the rest becomes the
    // second line, elided with an ellipsis.
    if (metrics.horizontalAdvance(lines->first) > width) {
        QTextLayout layout(lines->first, m_caption2Font);
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(wrap);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(width);
        layout.endLayout();
        lines->second = metrics.elidedText(lines->first.mid(line.textLength()), Qt::ElideRight, width);
        // Truncating comes after the second line is cut from the whole text; the other order would
        // leave the second line empty.
        lines->first.truncate(line.textLength());
    }
    // Inserting under the same id makes QCache delete the old layout. The returned reference lasts
    // only until the next insert into m_previews.
    m_previews.insert(id, lines);
    return *lines;
}

QSize RecordingRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int statusHeight = std::max(QFontMetrics(m_captionFont).height(), iconSize);
    // Example: a 17-point title and 14-point caption give 7 + 17 + 4 + 14 + 7 = 49. A two-line
    // preview at 13-point spacing adds 4 + 2 + 26, for 81.
    int height = verticalPadding + headerHeight() + lineSpacing + statusHeight + verticalPadding;
    const int row = index.row();
    // The live row has no preview, as in paintRow.
    if (m_model.status(row) != RecordingRow::Status::live) {
        if (const std::optional<QString> preview = RecordingRow::previewText(m_model.recording(row)))
            height += lineSpacing + previewExtraSpace + previewLines(*preview) * QFontMetrics(m_caption2Font).lineSpacing();
    }
    // The width is always m_rowWidth, whatever the option says.
    return {m_rowWidth, height};
}

std::optional<int> RecordingRowDelegate::dotAt(const QRect& rowRect, const QPoint& point, int headerHeight)
{
    // Mirrors paintRow. For a row from x 0 to 259, right is 251 and the dots start at 228, 237 and
    // 246; the hit boxes are 8 wide and 12 high, starting at 227, 236 and 245.
    const int right = rowRect.right() - horizontalPadding;
    const int centreY = rowRect.top() + verticalPadding + headerHeight / 2;
    for (int dot = 0; dot < 3; ++dot) {
        const int left = right + 1 - dotsWidth + dot * (dotSize + dotSpacing);
        // A little slack around each 6-point dot, so the pointer can find it.
        if (QRect(left - 1, centreY - dotSize, dotSize + 2, 2 * dotSize).contains(point))
            return dot;
    }
    return std::nullopt;
}

void RecordingRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    // The live and working rows move on their own; every other row is drawn once
    // and then copied while the list scrolls, until what it shows changes.
    if (m_model.status(row) != RecordingRow::Status::facts) {
        paintRow(painter, option, row);
        return;
    }
    const Recording& recording = m_model.recording(row);
    const bool selected = option.state & QStyle::State_Selected;
    const auto dots = RecordingRow::dots(recording);
    // The key covers every input of a facts row's picture, including selection, the fade's opacity
    // and the palette colours used, so any change redraws it.
    const size_t key = qHashMulti(0, recording.title, RecordingRow::previewText(recording).value_or(QString()),
                                  RecordingRow::factsTexts(recording), RecordingRow::participantsText(recording).value_or(QString()),
                                  dots[0].toolTip, dots[1].toolTip, dots[2].toolTip, selected, rowOpacity(row),
                                  option.palette.highlight().color().rgba(), option.palette.text().color().rgba());
    // Without a paint device the ratio falls back to 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // A picture is reused only if it was drawn at this row size and pixel ratio, so a resize or a
    // screen with another scale redraws it.
    if (const RowPicture* cached = m_pictures.object(recording.id); cached && cached->key == key
        && cached->pixmap.deviceIndependentSize() == QSizeF(option.rect.size()) && cached->pixmap.devicePixelRatio() == ratio) {
        painter->drawPixmap(option.rect.topLeft(), cached->pixmap);
        return;
    }
    // The pixmap holds device pixels, so a 260 × 81 row at ratio 2 is 520 × 162, but it is drawn
    // in device-independent units.
    QPixmap pixmap(option.rect.size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter picture(&pixmap);
    QStyleOptionViewItem atOrigin = option;
    // paintRow draws at option.rect, so moving the rect to the origin puts the row inside the
    // pixmap.
    atOrigin.rect.moveTo(0, 0);
    paintRow(&picture, atOrigin, row);
    // The picture's painter is ended before the pixmap is drawn and cached.
    picture.end();
    painter->drawPixmap(option.rect.topLeft(), pixmap);
    // Cost in kilobytes at 4 bytes per pixel: 520 × 162 × 4 / 1024 = 329, so the 8192 KB cache
    // holds about 24 such rows before QCache drops the least recently used.
    m_pictures.insert(recording.id, new RowPicture{key, pixmap}, int(qint64(pixmap.width()) * pixmap.height() * 4 / 1024));
}

void RecordingRowDelegate::paintRow(QPainter* painter, const QStyleOptionViewItem& option, int row) const
{
    const Recording& recording = m_model.recording(row);
    const RecordingRow::Status status = m_model.status(row);
    const bool live = status == RecordingRow::Status::live;
    const QWidget* widget = option.widget;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, option.palette.highlight());
    // The selection fill is drawn before the fade's opacity is set, so it stays at full strength.
    painter->setOpacity(rowOpacity(row));

    const QRect content = option.rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const QColor text = option.palette.color(QPalette::Text);

    // Header: pulse, title, dots at the trailing edge.
    const QRect header(content.left(), content.top(), content.width(), headerHeight());
    int x = header.left();
    if (live) {
        paintPulse(painter, QRectF(x, header.center().y() - pulseSize / 2.0 + 0.5, pulseSize, pulseSize),
                   RecordingRow::pulsePhase(QDateTime::currentDateTimeUtc()));
        x += pulseSize + itemSpacing;
    }
    const int dotsLeft = header.right() + 1 - dotsWidth;
    const auto dots = RecordingRow::dots(recording);
    painter->setPen(Qt::NoPen);
    for (int dot = 0; dot < 3; ++dot) {
        painter->setBrush(dots[size_t(dot)].color);
        painter->drawEllipse(QRectF(dotsLeft + dot * (dotSize + dotSpacing), header.center().y() - dotSize / 2.0 + 0.5,
                                    dotSize, dotSize));
    }
    // The title ends 4 before the dots and never gets a negative width. Example: a live row with
    // content from 8 to 251 starts the title at 28 and gives it 228 − 4 − 28 = 196.
    const int titleWidth = std::max(0, dotsLeft - 4 - x);
    painter->setFont(m_titleFont);
    painter->setPen(text);
    painter->drawText(QRect(x, header.top(), titleWidth, header.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(m_titleFont).elidedText(recording.title, Qt::ElideRight, titleWidth));

    // Status line.
    const int statusHeight = std::max(QFontMetrics(m_captionFont).height(), iconSize);
    const QRect statusLine(content.left(), header.bottom() + 1 + lineSpacing, content.width(), statusHeight);
    paintStatusLine(painter, option, row, statusLine);

    // Preview.
    const std::optional<QString> preview = live ? std::nullopt : RecordingRow::previewText(recording);
    if (preview) {
        const QFontMetrics metrics(m_caption2Font);
        // The cached reference is used before any other preview layout is made.
        const PreviewLines& lines = previewLayout(recording.id, *preview, content.width());
        painter->setFont(m_caption2Font);
        painter->setPen(emphasisColor(widget, TextEmphasis::tertiary));
        int y = statusLine.bottom() + 1 + lineSpacing + previewExtraSpace;
        for (const QString& lineText : {lines.first, lines.second}) {
            // An empty second line, when the preview fits on one, is skipped.
            if (lineText.isEmpty())
                continue;
            painter->drawText(QRect(content.left(), y, content.width(), metrics.lineSpacing()),
                              Qt::AlignLeft | Qt::AlignVCenter, lineText);
            y += metrics.lineSpacing();
        }
    }
    painter->restore();
}

void RecordingRowDelegate::paintStatusLine(QPainter* painter, const QStyleOptionViewItem& option, int row,
                                           const QRect& line) const
{
    const Recording& recording = m_model.recording(row);
    const RecordingRow::Status status = m_model.status(row);
    int x = line.left();
    switch (status) {
    case RecordingRow::Status::live:
        // The live line is a bold 'Recording', a '·' in the text colour, then the running time in
        // the digits font, each 6 apart.
        x = drawRun(painter, x, line, RecordingRow::liveText(), m_captionBoldFont, recordingRed());
        x = drawRun(painter, x, line, QStringLiteral("·"), m_separatorFont, option.palette.color(QPalette::Text));
        drawRun(painter, x, line, RecordingRow::liveElapsedText(recording, QDateTime::currentDateTimeUtc()), m_digitsFont,
                recordingRed());
        return;
    case RecordingRow::Status::downloadingModel:
    case RecordingRow::Status::transcribing:
    case RecordingRow::Status::generating: {
        // The spinner steps every 60 ms through 12 positions 30° apart, one turn per 720 ms.
        // Example: 1,000,000 ms gives 16666 % 12 = 10, so 300°. It only moves when the row is
        // repainted.
        const int angle = int(QDateTime::currentMSecsSinceEpoch() / 60 % 12) * 30;
        BusySpinner::paint(*painter, QRectF(x, line.center().y() - spinnerSize / 2.0 + 0.5, spinnerSize, spinnerSize), angle,
                           emphasisColor(option.widget, TextEmphasis::tertiary),
                           emphasisColor(option.widget, TextEmphasis::secondary));
        // The text starts 16 to the right of the spinner's left edge.
        drawRun(painter, x + spinnerSize + itemSpacing, line, RecordingRow::workingText(status), m_captionFont,
                RecordingRow::workingColor(status));
        return;
    }
    case RecordingRow::Status::facts: {
        const QColor secondary = emphasisColor(option.widget, TextEmphasis::secondary);
        for (const QString& fact : RecordingRow::factsTexts(recording))
            x = drawRun(painter, x, line, fact, m_captionFont, secondary);
        // The participant count follows another '·', with the people symbol and the number 3 past
        // it.
        if (const std::optional<QString> count = RecordingRow::participantsText(recording)) {
            x = drawRun(painter, x, line, QStringLiteral("·"), m_captionFont, secondary);
            symbolIcon(QStringLiteral("person.2"))
                .paint(painter, QRect(x, line.center().y() - iconSize / 2 + 1, iconSize, iconSize));
            drawRun(painter, x + iconSize + 3, line, *count, m_captionFont, secondary);
        }
        return;
    }
    }
}

bool RecordingRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    // Events other than tooltips, and invalid indexes, go to the base class.
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (const std::optional<int> dot = dotAt(option.rect, event->pos(), headerHeight())) {
        QToolTip::showText(event->globalPos(), RecordingRow::dots(m_model.recording(index.row()))[size_t(*dot)].toolTip, view);
        return true;
    }
    // Away from the dots any tooltip is hidden and the event is taken, so no other tooltip shows
    // over a row.
    QToolTip::hideText();
    return true;
}
