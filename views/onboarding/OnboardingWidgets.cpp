#include "views/onboarding/OnboardingWidgets.h"

#include "views/common/TextStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QVBoxLayout* centredColumn(QWidget* owner, int spacing)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignCenter);
    return layout;
}

QLabel* heading(const QString& text, qreal points, QWidget* parent)
{
    auto* label = plainLabel(text, TextStyle::body, parent);
    QFont font = label->font();
    font.setPointSizeF(points);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* paragraph(const QString& text, TextStyle style, TextEmphasis emphasis, QWidget* parent)
{
    auto* label = plainLabel(text, style, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    // A wrapped label sized by its own hint collapses to a sliver and clips its lines.
    label->setMinimumWidth(420);
    label->setMaximumWidth(500);
    // Kept at the height its narrowest width needs, so a crowded step never clips
    // its lines; an empty paragraph, filled in later, needs none yet.
    if (!text.isEmpty())
        label->setMinimumHeight(label->heightForWidth(420));
    setTextColor(label, emphasisColor(parent, emphasis));
    return label;
}

QPushButton* primaryButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setMinimumWidth(200);
    button->setMinimumHeight(34);
    button->setDefault(true);
    return button;
}
