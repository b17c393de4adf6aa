#pragma once

#include <QListView>

class QLabel;
class SelectableRowText;
class WrappedRowDelegate;

// A painted list of rows built around wrapped texts: a new width lays the rows
// out again at once, so no row is painted at its old height, and a row whose
// text changes is laid out again. The text of the row under the pointer is a
// selectable label laid exactly over the painted one, so it can be selected
// and copied as in a label. Main thread; owns its delegate.
class WrappedRowList : public QListView {
    Q_OBJECT
public:
    // `relayoutRoles` are the roles whose change may change a row's height.
    WrappedRowList(WrappedRowDelegate* delegate, Qt::TextInteractionFlags textFlags, QList<int> relayoutRoles,
                   QWidget* parent = nullptr);

    // The selectable text, over the row it was last laid on (hidden before that).
    QLabel* selectableText() const;
    // Lays the selectable text over the text of the row at `index`.
    void liftText(const QModelIndex& index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;

private:
    WrappedRowDelegate* m_rowDelegate;
    SelectableRowText* m_selectable;
    QList<int> m_relayoutRoles;
};
