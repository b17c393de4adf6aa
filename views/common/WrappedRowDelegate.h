#pragma once

#include <QStyledItemDelegate>

// Paints list rows built around a text wrapped to the row's width. The rows
// are laid out for one width, the list's, and their heights depend on it;
// the text of each row lies at a known place, so that it can be made
// selectable over the painting. Main thread.
class WrappedRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setRowWidth(int width) { m_rowWidth = width; }
    int rowWidth() const { return m_rowWidth; }

    // Where the text of the row `row` lies when the row is drawn at `rowRect`; empty for a row without one.
    virtual QRect textRect(const QRect& rowRect, int row) const = 0;
    virtual const QFont& textFont() const = 0;

private:
    int m_rowWidth = 0;
};
