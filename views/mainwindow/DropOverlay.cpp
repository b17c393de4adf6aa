/*
 * Draws a translucent drop target over its parent widget and fades it in and out. The constructor
 * makes it cover the parent's rect, lets mouse input pass through, and installs itself as the
 * parent's event filter so parent resizes keep it full-size. setActive stores the target state and
 * animates the opacity property from its current value to 1 or 0. Each animation step goes through
 * setOpacity, which stores the value and schedules a repaint, and paintEvent draws everything at
 * that opacity. Visibility follows m_active only when a fade finishes, so a fade-out stays on
 * screen until it reaches zero.
 */
#include "views/mainwindow/DropOverlay.h"

#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

DropOverlay::DropOverlay(QWidget* parent) : QWidget(parent), m_fade(this, "opacity")
{
    // Clicks land on the widgets underneath, so the overlay never takes mouse input itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_fade.setDuration(150);
    m_fade.setEasingCurve(QEasingCurve::OutCubic);
    // Visibility is read from m_active when the fade ends, not from the fade's direction, so a
    // fade-out hides the widget only once it has reached 0.
    connect(&m_fade, &QPropertyAnimation::finished, this, [this] { setVisible(m_active); });
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    hide();
}

void DropOverlay::setActive(bool active)
{
    // A repeated call with the same state returns early, so a fade already under way is not
    // restarted.
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        // Re-fits the parent's rect and raises above siblings so the overlay covers everything
        // before the fade-in starts.
        setGeometry(parentWidget()->rect());
        raise();
        show();
    }
    m_fade.stop();
    // Starting from the current opacity lets a reversed fade continue from where it was, e.g. out
    // from 0.6 to 0 instead of jumping to 1 first.
    m_fade.setStartValue(m_opacity);
    m_fade.setEndValue(active ? 1.0 : 0.0);
    m_fade.start();
}

void DropOverlay::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    update();
}

bool DropOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // The event is never consumed, so the parent still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void DropOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    const QColor accent = palette().color(QPalette::Highlight);

    // The dashed frame, inset 24 from every edge, its line drawn inside the edge.
    const QRectF frame = QRectF(rect()).adjusted(24, 24, -24, -24);
    QColor fill = accent;
    fill.setAlphaF(0.12f);
    QPainterPath outline;
    // Inset by a further 1.5, half the 3-wide pen, so the stroke centred on this path stays inside
    // frame; with radius 22.5 the stroke's outer edge has radius 24.
    outline.addRoundedRect(frame.adjusted(1.5, 1.5, -1.5, -1.5), 22.5, 22.5);
    painter.fillPath(outline, fill);
    QPen dashes(accent, 3, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt dash lengths are in units of the pen width, so dividing by 3 gives dashes of 12 and gaps
    // of 8 pixels.
    dashes.setDashPattern({12.0 / 3, 8.0 / 3});
    dashes.setMiterLimit(10);
    painter.setPen(dashes);
    painter.drawPath(outline);

    // The centred card: picture and two lines on the window's own background.
    const QFont titleFont = styledFont(TextStyle::title2);
    const QFont captionFont = styledFont(TextStyle::caption);
    //: Title of the overlay shown while files are dragged over the window
    const QString title = tr("Drop to import");
    //: Text of the overlay shown while files are dragged over the window
    const QString caption = tr("Audio or video files become new meetings.");
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics captionMetrics(captionFont);
    const int textWidth = qMax(titleMetrics.horizontalAdvance(title), captionMetrics.horizontalAdvance(caption));
    // The wider of the 48-pixel picture and the longer text line, plus 20 padding per side; e.g.
    // text 180 wide gives a card 220 wide.
    const qreal cardWidth = qMax(48, textWidth) + 40;
    const qreal cardHeight = 48 + 8 + titleMetrics.height() + 8 + captionMetrics.height() + 40;
    QRectF card(0, 0, cardWidth, cardHeight);
    card.moveCenter(QRectF(rect()).center());
    QPainterPath cardShape;
    cardShape.addRoundedRect(card, 12, 12);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.92f);
    painter.fillPath(cardShape, material);

    qreal y = card.top() + 20;
    QPixmap picture = symbolIcon(QStringLiteral("square.and.arrow.down")).pixmap(48, 48);
    {
        QPainter tint(&picture);
        // SourceIn keeps the icon's alpha and replaces its colour with the accent; the scoped
        // painter must end before the pixmap is drawn below.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(picture.rect(), accent);
    }
    painter.drawPixmap(QRectF(card.center().x() - 24, y, 48, 48), picture, picture.rect());
    y += 48 + 8;
    painter.setFont(titleFont);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(card.left(), y, card.width(), titleMetrics.height()), Qt::AlignCenter, title);
    y += titleMetrics.height() + 8;
    painter.setFont(captionFont);
    painter.setPen(emphasisColor(this, TextEmphasis::secondary));
    painter.drawText(QRectF(card.left(), y, card.width(), captionMetrics.height()), Qt::AlignCenter, caption);
}
