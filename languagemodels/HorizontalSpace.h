#pragma once

#include <QString>

// Models' list entries are judged by horizontal white space alone: the tab and
// the Unicode space separators (the space, the no-break space, the typographic
// spaces). A line break is content (a takeaway or an answer that is a lone
// line break is kept).
inline bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

inline bool isHorizontallyBlank(const QString& text)
{
    for (const QChar c : text) {
        if (!isHorizontalSpace(c))
            return false;
    }
    return true;
}

inline QString trimmedHorizontally(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}
