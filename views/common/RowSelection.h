#pragma once

#include <QtGlobal>

#include <algorithm>
#include <compare>
#include <utility>

// A place between two units of a list row's text: the row and how many units
// of its text come before it.
struct RowTextPosition {
    int row = 0;
    qsizetype offset = 0;
    auto operator<=>(const RowTextPosition&) const = default;
};

// What the reader has selected in a list of texts: from where the selection
// was begun (its anchor) to where it was taken (its cursor), across any
// number of rows. A press puts both at one place, which selects nothing;
// moving the cursor selects what lies between them.
class RowSelection {
public:
    void begin(RowTextPosition at) { m_anchor = m_cursor = at; }
    void extend(RowTextPosition to) { m_cursor = to; }
    void select(RowTextPosition from, RowTextPosition to)
    {
        m_anchor = from;
        m_cursor = to;
    }

    bool isEmpty() const { return m_anchor == m_cursor; }
    RowTextPosition start() const { return std::min(m_anchor, m_cursor); }
    RowTextPosition end() const { return std::max(m_anchor, m_cursor); }

    // The selected units of `row`, whose text has `length` of them, as a range
    // of offsets in it; an empty range when none of them is selected.
    std::pair<qsizetype, qsizetype> within(int row, qsizetype length) const
    {
        if (isEmpty() || row < start().row || row > end().row)
            return {0, 0};
        const qsizetype from = row == start().row ? std::min(start().offset, length) : 0;
        const qsizetype to = row == end().row ? std::min(end().offset, length) : length;
        return {from, std::max(from, to)};
    }

private:
    RowTextPosition m_anchor;
    RowTextPosition m_cursor;
};
