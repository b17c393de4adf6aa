#pragma once

#include <QListView>

class QLabel;
class SelectableRowText;
class SpeakerTurnDelegate;
class SpeakerTurnModel;

// The speaker turns as a painted list as tall as all its turns: it does not
// scroll itself but lies in the detail screen's scroll area, which repaints
// only the turns that come into sight. The text of the turn under the pointer
// is a selectable label laid exactly over the painted one, so it can be
// selected and copied as before; it stays on its turn while it holds a
// selection. Main thread; borrows the model.
class SpeakerTurnList : public QListView {
    Q_OBJECT
public:
    explicit SpeakerTurnList(SpeakerTurnModel& model, QWidget* parent = nullptr);

    SpeakerTurnDelegate* delegate() const { return m_delegate; }
    // The selectable text, over the turn it was last laid on (hidden before that).
    QLabel* selectableText() const;
    // Lays the selectable text over the text of the turn at `index`.
    void liftText(const QModelIndex& index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;

private:
    SpeakerTurnDelegate* m_delegate;
    SelectableRowText* m_selectable;
};
