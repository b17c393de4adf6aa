#pragma once

#include "views/common/RowSelection.h"

#include <QObject>
#include <QPoint>
#include <QTextLine>
#include <QTimer>

class QContextMenuEvent;
class QKeyEvent;
class QMouseEvent;
class SpeakerTurnDelegate;
class SpeakerTurnList;
class SpeakerTurnModel;

// What the reader selects in the transcript, as one text whatever rows its
// turns are cut into: a press and a drag select from one place to another
// across turns, and scroll on while the pointer stays past the edge of the
// view; Shift with a click extends the selection, a double click takes a word,
// a click elsewhere clears it. Ctrl+A selects the whole transcript and Ctrl+C
// copies it, as do the context menu's Select All and Copy; the clipboard gets
// the turns with their speakers and times as shown (SpeakerTurnModel::
// copiedText), and X11's primary selection what the mouse or Ctrl+A selected.
// Takes the mouse and keys of the list it is made for. Main thread; a child
// of the list.
class TranscriptSelection : public QObject {
    Q_OBJECT
public:
    TranscriptSelection(SpeakerTurnList& list, const SpeakerTurnModel& model, const SpeakerTurnDelegate& delegate);

    const RowSelection& selection() const { return m_selection; }
    void selectAll();
    // Puts the selected text on the clipboard; nothing when none is selected.
    void copy() const;
    // Forgets the selection: its places mean nothing in a text that changed.
    void clear();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString selectedText() const;
    // The place in the text nearest `point` of the list's viewport; past either end, that end.
    RowTextPosition positionAt(QPoint point,
                               QTextLine::CursorPosition mode = QTextLine::CursorBetweenCharacters) const;
    void select(RowTextPosition anchor, RowTextPosition cursor);
    bool keyPressed(QKeyEvent* event);
    void pressed(QMouseEvent* event);
    void doubleClicked(QMouseEvent* event);
    void dragged(QMouseEvent* event);
    void released(QMouseEvent* event);
    void openMenu(QContextMenuEvent* event);
    // How far a drag has the pointer above (less than 0) or below the part of the list in sight.
    int pointerPastSight() const;
    // Takes the selection to the text in sight nearest the pointer.
    void extendToPointer();
    // While a drag holds the pointer past the part of the list in sight, scrolls towards it.
    void scrollTowardsPointer();
    // Offers the selection as X11's primary selection, as a label does.
    void offerSelection() const;

    SpeakerTurnList& m_list;
    QWidget& m_viewport;  // the list's, which it never replaces
    const SpeakerTurnModel& m_model;
    const SpeakerTurnDelegate& m_delegate;
    RowSelection m_selection;
    bool m_dragging = false;
    QPoint m_pointer;  // where a drag has the pointer, in global coordinates
    QTimer m_autoScroll;
};
