#pragma once

#include "views/common/TextStyle.h"

#include <QDateTime>
#include <QLabel>
#include <QTimer>

// The time since `startedAt` ("12:34"), in monospaced digits so it does not
// jitter, advancing once a second for as long as the label lives.
class RunningTimeLabel : public QLabel {
    Q_OBJECT
public:
    RunningTimeLabel(QDateTime startedAt, TextStyle style, QWidget* parent = nullptr);

private:
    void tick();

    QDateTime m_startedAt;
    QTimer m_timer;
};
