#pragma once

#include <QListView>

class WrappedRowDelegate;

// A painted list of rows built around wrapped texts: a new width lays the rows
// out again at once, so no row is painted at its old height, and a row whose
// text changes is laid out again. Main thread; owns its delegate.
class WrappedRowList : public QListView {
    Q_OBJECT
public:
    // `relayoutRoles` are the roles whose change may change a row's height.
    WrappedRowList(WrappedRowDelegate* delegate, QList<int> relayoutRoles, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;

private:
    WrappedRowDelegate* m_rowDelegate;
    QList<int> m_relayoutRoles;
};
