/*
 * Shows the running time since a start moment. After each update, a single-shot precise timer is
 * restarted so that the next tick lands just after the elapsed time crosses a whole second.
 */
#include "views/common/RunningTimeLabel.h"

#include "views/common/FormatDuration.h"

#include <QFontDatabase>

#include <algorithm>

namespace {
// A little past the turn of the second, so the clock read then is surely over it.
constexpr qint64 pastTheTurnMs = 5;
}

RunningTimeLabel::RunningTimeLabel(QDateTime startedAt, TextStyle style, QWidget* parent)
    : QLabel(parent), m_startedAt(std::move(startedAt))
{
    setTextFormat(Qt::PlainText);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(styledFont(style).pointSizeF());
    setFont(digits);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RunningTimeLabel::tick);
    tick();
}

void RunningTimeLabel::setStartedAt(QDateTime startedAt)
{
    m_startedAt = std::move(startedAt);
    tick();
}

void RunningTimeLabel::tick()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    setText(formatDuration(m_startedAt, now));
    const qint64 elapsedMs = std::max<qint64>(m_startedAt.msecsTo(now), 0);
    // Waits out the rest of the current second plus the margin. At 12340 ms elapsed, the wait is
    // 1000 - 340 + 5 = 665 ms, so the next tick reads about 13005 ms. A start in the future counts
    // as 0 elapsed, which gives a 1005 ms wait.
    m_timer.start(int(1000 - elapsedMs % 1000 + pastTheTurnMs));
}
