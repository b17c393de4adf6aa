#pragma once

#include <QAbstractListModel>
#include <QList>

#include <algorithm>

// A list model that is handed its whole list of rows each time and reports
// just what changed: the rows both lists start and end with stay untouched,
// the rows between them present in both are repainted with the roles they
// differ in, and the rest go in or out. It never resets, so a view keeps its
// scroll position and what it has measured. Main thread.
template <typename Row>
class DiffedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    const Row& row(int row) const { return m_rows[row]; }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

protected:
    // The roles in which two rows differ.
    virtual QList<int> changedRoles(const Row& before, const Row& after) const = 0;

    void setRows(const QList<Row>& rows)
    {
        const qsizetype shorter = std::min(rows.size(), m_rows.size());
        qsizetype head = 0;
        while (head < shorter && rows[head] == m_rows[head])
            ++head;
        qsizetype tail = 0;
        while (tail < shorter - head && rows[rows.size() - 1 - tail] == m_rows[m_rows.size() - 1 - tail])
            ++tail;
        const qsizetype oldMiddle = m_rows.size() - head - tail;
        const qsizetype newMiddle = rows.size() - head - tail;
        const qsizetype common = std::min(oldMiddle, newMiddle);
        if (common > 0)
            replaceRows(int(head), rows.mid(head, common));
        const int rest = int(head + common);
        if (newMiddle > common) {
            beginInsertRows({}, rest, int(head + newMiddle) - 1);
            m_rows.insert(rest, newMiddle - common, Row{});
            std::copy(rows.begin() + rest, rows.begin() + head + newMiddle, m_rows.begin() + rest);
            endInsertRows();
        } else if (oldMiddle > common) {
            beginRemoveRows({}, rest, int(head + oldMiddle) - 1);
            m_rows.remove(rest, oldMiddle - common);
            endRemoveRows();
        }
    }

private:
    void replaceRows(int first, const QList<Row>& rows)
    {
        QList<int> roles;
        for (qsizetype offset = 0; offset < rows.size(); ++offset) {
            for (int role : changedRoles(m_rows[first + offset], rows[offset]))
                if (!roles.contains(role))
                    roles.append(role);
            m_rows[first + offset] = rows[offset];
        }
        emit this->dataChanged(this->index(first), this->index(first + int(rows.size()) - 1), roles);
    }

    QList<Row> m_rows;
};
