/*
 * Paints a rounded box. The fill comes from setFill, or else from the palette's Base colour. A
 * stroke is added whenever a border colour is set, either by the constructor's bordered flag or by
 * setBorder. Each setter calls update, so the change is repainted.
 */
#include "views/common/RoundedBox.h"

#include <QPainter>
#include <QPainterPath>

RoundedBox::RoundedBox(QWidget* parent, qreal radius, bool bordered) : QFrame(parent), m_radius(radius)
{
    if (bordered)
        m_border = QColor(128, 128, 128, 51);
}

void RoundedBox::setBorder(const QColor& color, qreal width)
{
    m_border = color;
    m_borderWidth = width;
    update();
}

void RoundedBox::setFill(const QColor& color)
{
    m_fill = color;
    update();
}

void RoundedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half the pen width keeps the centred stroke inside the widget: a 1-wide border
    // is drawn on a path inset by 0.5 on every side.
    const qreal inset = m_border.isValid() ? m_borderWidth / 2 : 0;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_radius, m_radius);
    painter.fillPath(shape, m_fill.isValid() ? m_fill : palette().color(QPalette::Base));
    if (m_border.isValid())
        painter.strokePath(shape, QPen(m_border, m_borderWidth));
}
