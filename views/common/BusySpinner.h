#pragma once

#include <QTimer>
#include <QWidget>

// A small indeterminate progress indicator: an arc turning while it is shown.
class QPainter;

class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int diameter, QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // Draws the spinner into `bounds` at `angle` degrees, for views that paint
    // their own items (a list delegate) rather than holding widgets.
    static void paint(QPainter& painter, const QRectF& bounds, int angle, const QColor& track, const QColor& arc);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    int m_angle = 0;
    QTimer m_timer;
};
