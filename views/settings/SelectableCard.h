#pragma once

#include <QFrame>

#include <functional>

class QHBoxLayout;
class QRadioButton;
class QVBoxLayout;

// One card of a list in which exactly one card is chosen: a radio mark, then a
// column for the card's texts; the chosen card is tinted with the accent colour.
// A click anywhere on the card calls `onSelect`. Main thread; owned by its parent.
class SelectableCard : public QFrame {
public:
    SelectableCard(bool isSelected, std::function<void()> onSelect, QWidget* parent);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // The card's row: the mark, the text column, then whatever the caller adds.
    QHBoxLayout* row() const { return m_row; }
    QVBoxLayout* texts() const { return m_texts; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void showSelection();

    std::function<void()> m_onSelect;
    bool m_selected;
    QRadioButton* m_mark = nullptr;
    QHBoxLayout* m_row = nullptr;
    QVBoxLayout* m_texts = nullptr;
};
