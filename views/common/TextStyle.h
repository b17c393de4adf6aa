#pragma once

#include <QColor>
#include <QFont>

class QLabel;
class QWidget;

// The handful of text styles the views share, derived from the desktop's
// own font and palette so they follow the user's theme and size.
enum class TextStyle { body, headline, subheadline, caption, caption2, title2, title3 };

QFont styledFont(TextStyle style);

// Text colours by emphasis: primary text, secondary (labels, facts), tertiary (hints).
enum class TextEmphasis { primary, secondary, tertiary };
QColor emphasisColor(const QWidget* widget, TextEmphasis emphasis);

// The red of everything that tells a capture is running.
QColor recordingRed();

// A label for text that may come from outside (titles, file names, messages):
// always plain text, never interpreted as markup.
QLabel* plainLabel(const QString& text, TextStyle style, QWidget* parent = nullptr);

// Sets the label's text colour (keeps the rest of its palette).
void setTextColor(QLabel* label, const QColor& color);

class QMessageBox;
// Sets a message box's informative text so that it shows exactly as given,
// even when it looks like markup (QMessageBox guesses the format otherwise).
void setPlainInformativeText(QMessageBox* box, const QString& text);
