#include "views/common/EmptyState.h"

#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QLabel>
#include <QVBoxLayout>

EmptyState::EmptyState(const QString& symbol, const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(10);
    if (!symbol.isEmpty()) {
        auto* picture = new QLabel(this);
        picture->setPixmap(bundledSymbolIcon(symbol).pixmap(40, 40));
        layout->addWidget(picture, 0, Qt::AlignHCenter);
    }
    QLabel* heading = plainLabel(title, TextStyle::headline, this);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    QLabel* text = plainLabel(description, TextStyle::subheadline, this);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setMinimumWidth(300);
    text->setMaximumWidth(380);
    setTextColor(text, emphasisColor(this, TextEmphasis::secondary));
    layout->addWidget(text, 0, Qt::AlignHCenter);
    m_actions = new QVBoxLayout;
    m_actions->setAlignment(Qt::AlignHCenter);
    layout->addLayout(m_actions);
}
