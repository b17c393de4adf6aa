#include "views/common/LabelSizes.h"

#include <QFontMetrics>

LabelSizes::LabelSizes(QFont font) : m_font(std::move(font)) {}

QSize LabelSizes::size(const QString& text) const
{
    if (const auto found = m_known.constFind(text); found != m_known.cend())
        return *found;
    // What a label that does not wrap takes for the text.
    const QSize size = QFontMetrics(m_font).boundingRect(0, 0, 2000, 2000, Qt::AlignLeft, text).size();
    m_known.insert(text, size);
    return size;
}
