#pragma once

#include <QObject>
#include <QPersistentModelIndex>

#include <functional>

class QAbstractItemView;
class QLabel;
class QMouseEvent;
class QWidget;

// Lets the user select and copy the painted text of a list's rows: the text of
// the row under the pointer is a plain-text label laid exactly over the painted
// one, opaque on the list's base colour so the painted text never shows twice.
// The label stays on its row while it holds a selection; a press on another
// row's text lifts that text and goes on to its label until the button is let
// go. Takes the mouse presses and moves of the list's viewport; the list calls
// `place` once its rows have moved. Main thread; a child of the list.
class SelectableRowText : public QObject {
    Q_OBJECT
public:
    // Where the text of the row at `index` lies when the row is drawn at `rowRect`.
    using TextRect = std::function<QRect(const QModelIndex& index, const QRect& rowRect)>;

    SelectableRowText(QAbstractItemView& list, const QFont& font, Qt::TextInteractionFlags flags, TextRect textRect);

    // The selectable text, over the row it was last laid on (hidden before that).
    QLabel* label() const { return m_label; }
    // Lays the selectable text over the text of the row at `index`.
    void lift(const QModelIndex& index);
    // Lays it again over its row, with the row's text as it is now.
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press(QMouseEvent* event);
    void pointerMoved(QMouseEvent* event);
    void release(QMouseEvent* event);
    void forward(QMouseEvent* event);

    QAbstractItemView& m_list;
    QWidget* m_viewport;
    QLabel* m_label;
    TextRect m_textRect;
    QPersistentModelIndex m_lifted;
    // A press on another row's text goes on to its label until the button is let go.
    bool m_forwarding = false;
};
