#include "views/common/RunningTimeLabel.h"

#include "views/common/FormatDuration.h"

#include <QFontDatabase>

RunningTimeLabel::RunningTimeLabel(QDateTime startedAt, TextStyle style, QWidget* parent)
    : QLabel(parent), m_startedAt(std::move(startedAt))
{
    setTextFormat(Qt::PlainText);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(styledFont(style).pointSizeF());
    setFont(digits);
    tick();
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &RunningTimeLabel::tick);
    m_timer.start();
}

void RunningTimeLabel::tick()
{
    setText(formatDuration(m_startedAt, QDateTime::currentDateTimeUtc()));
}
