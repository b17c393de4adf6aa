#pragma once

#include <QCache>
#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QUuid>

#include <optional>

// The texts of a painted list, wrapped at word boundaries as a wrapping label
// wraps them. Keyed by an id and checked against the text and width, so a text
// that grows or a new width is laid out again: each text is measured once per
// width, and only the texts painted lately keep their shaped lines. Line breaks
// in a text start new lines, as in a plain-text label. A height not measured
// yet can be guessed without laying the text out. Main thread.
class WrappedTexts {
public:
    explicit WrappedTexts(QFont font);

    const QFont& font() const { return m_font; }
    // The height the text takes at `width`; 0 before there is a width.
    int height(const QUuid& id, const QString& text, int width) const;
    // That height when the text was measured at `width` already; none otherwise.
    std::optional<int> measuredHeight(const QUuid& id, const QString& text, int width) const;
    // A guess at that height: the text's height at the width it was measured
    // at, scaled to `width`, else as many lines as its length would fill.
    int estimatedHeight(const QUuid& id, const QString& text, int width) const;
    // The text laid out at `width`, its first line at the top left, to draw.
    const QTextLayout& shaped(const QUuid& id, const QString& text, int width) const;

private:
    struct Measured {
        QString text;
        int width;
        int height;
    };
    struct Shaped {
        QString text;
        int width;
        QTextLayout layout;
    };

    QFont m_font;
    int m_lineHeight;
    qreal m_averageCharWidth;
    mutable QCache<QUuid, Measured> m_heights{1 << 20};
    // A few screens' worth.
    mutable QCache<QUuid, Shaped> m_shaped{400};
};
