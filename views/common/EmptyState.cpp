/*
 * Lays out an empty-state column: a symbol, a headline title and a wrapped description, then an
 * empty vertical layout that callers fill through actions(). The page form centres the whole
 * column and bounds the description's width. The panel form spans its parent with tighter spacing
 * and fixed top and bottom margins, and takes the description's style and emphasis from the
 * caller.
 */
#include "views/common/EmptyState.h"

#include "views/common/SymbolIcon.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
QLabel* centred(QLabel* label)
{
    label->setAlignment(Qt::AlignCenter);
    return label;
}
}

EmptyState::EmptyState(const QString& symbol, const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(10);
    // Only this form leaves the picture out when the symbol name is empty.
    if (!symbol.isEmpty()) {
        auto* picture = new QLabel(this);
        picture->setPixmap(bundledSymbolIcon(symbol).pixmap(40, 40));
        layout->addWidget(picture, 0, Qt::AlignHCenter);
    }
    layout->addWidget(centred(plainLabel(title, TextStyle::headline, this)), 0, Qt::AlignHCenter);
    QLabel* text = centred(plainLabel(description, TextStyle::subheadline, this));
    text->setWordWrap(true);
    // The description wraps within 300 to 380 wide, whatever the page's width.
    text->setMinimumWidth(300);
    text->setMaximumWidth(380);
    setTextColor(text, emphasisColor(this, TextEmphasis::secondary));
    layout->addWidget(text, 0, Qt::AlignHCenter);
    m_actions = new QVBoxLayout;
    m_actions->setAlignment(Qt::AlignHCenter);
    layout->addLayout(m_actions);
}

EmptyState::EmptyState(const QString& symbol, const QString& title, const QString& description, PanelDescription look,
                       QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 24, 0, 24);
    layout->setSpacing(6);
    // The panel form always adds a 32-point symbol, whatever the name.
    layout->addWidget(centred(symbolLabel(symbol, 32, this)));
    layout->addWidget(centred(plainLabel(title, TextStyle::headline, this)));
    // Each label is centred on its own here, since this layout is not centre-aligned.
    QLabel* text = centred(plainLabel(description, look.style, this));
    text->setWordWrap(true);
    // Primary text keeps the colour the label takes from where it stands.
    if (look.emphasis != TextEmphasis::primary)
        setTextColor(text, emphasisColor(this, look.emphasis));
    layout->addWidget(text);
    m_actions = new QVBoxLayout;
    m_actions->setSpacing(6);
    layout->addLayout(m_actions);
}
