/*
 * Draws the capture dot as a circle whose size and opacity follow a sine of the wall clock,
 * repainted every 50 ms and only while the widget is shown.
 */
#include "views/detail/RecordingDot.h"

#include "views/common/TextStyle.h"

#include <QDateTime>
#include <QPainter>

#include <cmath>
#include <numbers>

RecordingDot::RecordingDot(int size, QWidget* parent) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    m_frames.setInterval(50);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

double RecordingDot::pulsePhase(qint64 epochMilliseconds)
{
    // Seconds since 1 January 2001, the reference of the original pulse.
    const double t = (epochMilliseconds - 978307200000LL) / 1000.0;
    // The sine over a 1.8 s period, shifted up by 1 and halved, runs from 0 at its troughs to 1 at
    // its crests.
    return (std::sin(2 * std::numbers::pi * t / 1.8) + 1) * 0.5;
}

void RecordingDot::paintEvent(QPaintEvent*)
{
    const double phase = pulsePhase(QDateTime::currentMSecsSinceEpoch());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(0.55 + 0.45 * phase);
    painter.setPen(Qt::NoPen);
    painter.setBrush(recordingRed());
    // For a 24 px dot, phase 0 gives an 18 px circle at 55 % opacity and phase 1 fills all 24 px
    // fully opaque; the offset keeps it centred.
    const double diameter = m_size * (0.75 + 0.25 * phase);
    const double offset = (m_size - diameter) / 2;
    painter.drawEllipse(QRectF(offset, offset, diameter, diameter));
}

void RecordingDot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_frames.start();
}

void RecordingDot::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_frames.stop();
}
