/*
 * Measures and shapes texts with QTextLayout at a given width and keeps the results per id in two
 * caches, each entry checked against its text and width. height() fills the height cache and
 * shaped() the layout cache, while measuredHeight() and estimatedHeight() only read the height
 * cache. Entries are inserted at the default cost of 1, so the caches hold up to 1<<20 heights and
 * 400 layouts.
 */
#include "views/common/WrappedTexts.h"

#include <QFontMetricsF>
#include <QTextOption>

#include <cmath>

namespace {
// A label starts a new line at each line break; a layout only at a line separator.
QString withLineSeparators(QString text)
{
    // Characters are replaced in place, one for one, so offsets in the layout match offsets in the
    // given text.
    for (QChar& c : text) {
        if (c == u'\n')
            c = QChar::LineSeparator;
    }
    return text;
}

// Wraps every line at the full width and stacks each line below the previous one. The total height
// is rounded up to a whole pixel, so three lines of 15.4 give 46.2, returned as 47.
int wrap(QTextLayout& layout, int width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    // createLine returns an invalid line once all the text is placed.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return int(std::ceil(height));
}
}

WrappedTexts::WrappedTexts(QFont font)
    : m_font(std::move(font)),
      m_lineHeight(int(std::ceil(QFontMetricsF(m_font).height()))),
      m_averageCharWidth(QFontMetricsF(m_font).averageCharWidth())
{
}

std::optional<int> WrappedTexts::measuredHeight(const QUuid& id, const QString& text, int width) const
{
    // Without a width the answer is a known 0, so callers never measure at a width of zero.
    if (width <= 0)
        return 0;
    if (const Measured* known = m_heights.object(id); known && known->width == width && known->text == text)
        return known->height;
    return std::nullopt;
}

int WrappedTexts::estimatedHeight(const QUuid& id, const QString& text, int width) const
{
    if (width <= 0)
        return 0;
    double lines = 0;
    // A known text is scaled in whole lines by the ratio of widths: 60 px of 15 px lines measured
    // at 300 is 4 lines, which at 200 gives ceil(4*300/200) = 6 lines. An unknown text counts one
    // line per line break plus its characters at the average width: 100 characters of 6 px at 200
    // px gives 3.
    if (const Measured* known = m_heights.object(id); known && known->text == text)
        lines = std::ceil(double(known->height) / m_lineHeight * known->width / width);
    else
        lines = double(text.count(u'\n')) + std::ceil(text.size() * m_averageCharWidth / width);
    // Never less than one line, even for an empty text.
    return int(std::max(1.0, lines)) * m_lineHeight;
}

int WrappedTexts::height(const QUuid& id, const QString& text, int width) const
{
    if (const std::optional<int> known = measuredHeight(id, text, width))
        return *known;
    // Measuring alone keeps no glyphs: most texts of a long list are measured but never shown.
    QTextLayout layout(withLineSeparators(text), m_font);
    // Stored with the text and width it was measured at, replacing any older entry for the id, so
    // a changed text or width misses and is measured again.
    const int height = wrap(layout, width);
    m_heights.insert(id, new Measured{text, width, height});
    return height;
}

const QTextLayout& WrappedTexts::shaped(const QUuid& id, const QString& text, int width) const
{
    if (const Shaped* known = m_shaped.object(id); known && known->width == width && known->text == text)
        return known->layout;
    // Glyph caching is enabled so repeated paints reuse the shaping. The returned reference lives
    // only as long as the entry, which a later insertion may evict.
    auto* entry = new Shaped{text, width, {}};
    entry->layout.setText(withLineSeparators(text));
    entry->layout.setFont(m_font);
    entry->layout.setCacheEnabled(true);
    wrap(entry->layout, width);
    m_shaped.insert(id, entry);
    return entry->layout;
}
