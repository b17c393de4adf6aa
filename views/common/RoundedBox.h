#pragma once

#include <QColor>
#include <QFrame>

// A box of rounded corners on the text background (the palette's Base), with an
// optional hairline border drawn inside its edge: the cards and text boxes of
// the detail views.
class RoundedBox : public QFrame {
    Q_OBJECT
public:
    explicit RoundedBox(QWidget* parent = nullptr, qreal radius = 8, bool bordered = true);
    void setBorder(const QColor& color, qreal width);
    void setFill(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    QColor m_border;
    qreal m_borderWidth = 1;
    QColor m_fill;
};
