#pragma once

#include <QTimer>
#include <QWidget>

// A small indeterminate progress indicator: an arc turning while it is shown.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int diameter, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    int m_angle = 0;
    QTimer m_timer;
};
