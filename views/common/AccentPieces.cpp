/*
 * Builds an accent-tinted tag label and a chosen-card style sheet from a colour's red, green and
 * blue, so that the tint, border and text all share the accent's hue.
 */
#include "views/common/AccentPieces.h"

#include "views/common/TextStyle.h"

#include <QLabel>

QLabel* badge(const QString& text, const QColor& color, QWidget* parent)
{
    QLabel* label = plainLabel(text, TextStyle::caption2, parent);
    label->setContentsMargins(6, 1, 6, 1);
    // The text takes the full colour, and the background takes the same channels at a low alpha.
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, 38); border-radius: 7px; }")
                             .arg(color.name())
                             .arg(color.red())
                             .arg(color.green())
                             .arg(color.blue()));
    return label;
}

QString chosenCardStyle(const QString& objectName, const QColor& accent)
{
    // Each of %2 to %4 appears twice, so one arg fills both the background and the border.
    return QStringLiteral("#%1 { background: rgba(%2, %3, %4, 20); border: 1.5px solid rgba(%2, %3, %4, 153); "
                          "border-radius: 8px; }")
        .arg(objectName)
        .arg(accent.red())
        .arg(accent.green())
        .arg(accent.blue());
}
