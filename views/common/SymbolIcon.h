#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

// The program names its pictures by symbol ("record.circle", "lock.fill", …).
// Each symbol maps to a freedesktop icon-theme name, with a bundled drawing as
// the fallback so the window looks the same where no icon theme is installed.
// An unknown symbol gives an empty icon.
QIcon symbolIcon(const QString& symbol);

// The bundled drawing at `size` points, painted in one colour.
QPixmap tintedSymbol(const QString& symbol, int size, const QColor& color);

// The bundled drawing alone, for places that must not follow the theme
// (the coloured Stop symbol, the large empty-state pictures).
QIcon bundledSymbolIcon(const QString& symbol);

// A label that shows `symbol` (following the theme) at `size` points.
QLabel* symbolLabel(const QString& symbol, int size, QWidget* parent);
