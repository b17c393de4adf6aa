#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

// The accent-tinted pieces the settings and the onboarding share, so a chosen
// model and a recommended one look the same on both. Main thread.

// A small rounded tag: `text` in `color` on a light tint of it ("Recommended",
// a download's size).
QLabel* badge(const QString& text, const QColor& color, QWidget* parent);

// The style sheet of the chosen card named `objectName`: a light tint of
// `accent` inside a border of it.
QString chosenCardStyle(const QString& objectName, const QColor& accent);
