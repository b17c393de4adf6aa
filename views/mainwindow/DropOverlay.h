#pragma once

#include <QPropertyAnimation>
#include <QWidget>

// Lies over the whole main window while files are dragged over it, fading in
// and out over 0.15 s. It takes no input: the window underneath handles the drop.
class DropOverlay : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    explicit DropOverlay(QWidget* parent);

    // Fades in (true) or out (false).
    void setActive(bool active);
    bool isActive() const { return m_active; }

    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_active = false;
    qreal m_opacity = 0;
    QPropertyAnimation m_fade;
};
