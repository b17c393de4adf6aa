/*
 * A turning arc: while the widget is shown, a 60 ms timer steps the angle by 30 degrees and
 * repaints. The static paint draws a track circle with a 100-degree arc over it, so list delegates
 * can draw the same figure.
 */
#include "views/common/BusySpinner.h"

#include "views/common/TextStyle.h"

#include <QPainter>

BusySpinner::BusySpinner(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    m_timer.setInterval(60);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Twelve steps make a full turn, every 720 ms.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

QSize BusySpinner::sizeHint() const { return {m_diameter, m_diameter}; }

void BusySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The timer runs only between show and hide.
    m_timer.start();
}

void BusySpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), m_angle, emphasisColor(this, TextEmphasis::tertiary), emphasisColor(this, TextEmphasis::secondary));
}

void BusySpinner::paint(QPainter& painter, const QRectF& bounds, int angle, const QColor& track, const QColor& arc)
{
    // Save and restore leave a delegate's painter as it was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The pen is a seventh of the width, at least 1.5, and the box is inset by it so the stroke
    // stays inside bounds: a 14-wide bounds gives pen 2 and a 10-wide circle.
    const qreal pen = qMax(1.5, bounds.width() / 7.0);
    const QRectF box = bounds.adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(box);
    painter.setPen(QPen(arc, pen, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree with positive counterclockwise, so negating turns the
    // arc clockwise.
    painter.drawArc(box, -angle * 16, 100 * 16);
    painter.restore();
}
