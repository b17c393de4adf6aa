#pragma once

#include "views/common/TextStyle.h"

#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The pieces the onboarding steps are laid out with. Main thread; every widget
// is owned by the given parent.
QVBoxLayout* centredColumn(QWidget* owner, int spacing);
QLabel* heading(const QString& text, qreal points, QWidget* parent);
QLabel* paragraph(const QString& text, TextStyle style, TextEmphasis emphasis, QWidget* parent);
// The step's main button, also pressed by Return.
QPushButton* primaryButton(const QString& text, QWidget* parent);
