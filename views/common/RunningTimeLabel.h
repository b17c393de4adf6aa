#pragma once

#include "views/common/TextStyle.h"

#include <QDateTime>
#include <QLabel>
#include <QTimer>

// The time since `startedAt` ("12:34"), in monospaced digits so it does not
// jitter, advancing for as long as the label lives. It turns over when the
// running time reaches each whole second, the moment every other view of the
// same meeting's clock (the list row, the live view) does, rather than at a
// phase of its own.
class RunningTimeLabel : public QLabel {
    Q_OBJECT
public:
    RunningTimeLabel(QDateTime startedAt, TextStyle style, QWidget* parent = nullptr);

    void setStartedAt(QDateTime startedAt);

private:
    void tick();

    QDateTime m_startedAt;
    QTimer m_timer;
};
