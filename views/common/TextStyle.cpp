/*
 * Builds the views' shared fonts and colours from the application font and palette, and makes
 * labels and message-box texts that show outside text exactly as given. Every style is a resized,
 * possibly bold copy of the application font, so changing that font changes every style.
 */
#include "views/common/TextStyle.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QPalette>

QFont styledFont(TextStyle style)
{
    QFont font = QApplication::font();
    // A font sized in pixels reports a point size of -1. A base of 10 points is used then, so
    // caption becomes 8.6 points rather than a negative size.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    // Sets both size and boldness, so a bold application font still gives a regular body.
    const auto sized = [&](qreal factor, bool bold) {
        font.setPointSizeF(base * factor);
        font.setBold(bold);
        return font;
    };
    switch (style) {
    case TextStyle::body: return sized(1.0, false);
    case TextStyle::headline: return sized(1.0, true);
    case TextStyle::subheadline: return sized(0.93, false);
    case TextStyle::caption: return sized(0.86, false);
    case TextStyle::caption2: return sized(0.8, false);
    case TextStyle::title2: return sized(1.55, true);
    case TextStyle::title3: return sized(1.3, false);
    }
    // Reached only for a value outside the enumerators: the application font at its own size.
    return font;
}

QColor emphasisColor(const QWidget* widget, TextEmphasis emphasis)
{
    // With a widget, its own palette is used, which may differ locally from the application
    // palette.
    QColor color = (widget ? widget->palette() : QApplication::palette()).color(QPalette::WindowText);
    switch (emphasis) {
    case TextEmphasis::primary: break;
    // Emphasis lowers only the alpha of the window-text colour, so dimmer text still follows the
    // theme's colour and blends with the background behind it.
    case TextEmphasis::secondary: color.setAlphaF(0.62f); break;
    case TextEmphasis::tertiary: color.setAlphaF(0.42f); break;
    }
    return color;
}

QColor recordingRed()
{
    return QColor(0xd9, 0x30, 0x25);
}

QLabel* plainLabel(const QString& text, TextStyle style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The format is set to plain text because under the default AutoText a text that looks like
    // markup would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(styledFont(style));
    return label;
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    // On a Base background (inside a list) a label draws with Text instead.
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

void setPlainInformativeText(QMessageBox* box, const QString& text)
{
    // The conversion escapes markup characters and keeps line breaks, so the rich text the box
    // receives shows the original characters.
    box->setInformativeText(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
}
