#pragma once

#include <QTimer>
#include <QWidget>

// The pulsing red dot of a running capture. The phase comes from the wall clock
// (one pulse every 1.8 s), so every dot on screen pulses in step; the widget
// keeps its size while it pulses. Main thread.
class RecordingDot : public QWidget {
    Q_OBJECT
public:
    explicit RecordingDot(int size, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }

    // 0 to 1 for the moment given as milliseconds since the Unix epoch.
    static double pulsePhase(qint64 epochMilliseconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size;
    QTimer m_frames;
};
