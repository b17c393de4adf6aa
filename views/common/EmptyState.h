#pragma once

#include "views/common/TextStyle.h"

#include <QString>
#include <QWidget>

class QVBoxLayout;

// The standard empty state: a symbol, a title, a centred description and an
// actions area below (add buttons or captions to `actions()`).
class EmptyState : public QWidget {
    Q_OBJECT
public:
    // How the description reads inside a panel.
    struct PanelDescription {
        TextStyle style;
        TextEmphasis emphasis;
    };

    // Alone on a page: a large drawing and a secondary description of a
    // comfortable reading width.
    EmptyState(const QString& symbol, const QString& title, const QString& description, QWidget* parent = nullptr);
    // Across the width of a panel, 24 points above and below, in a tighter
    // column: a smaller symbol that follows the theme.
    EmptyState(const QString& symbol, const QString& title, const QString& description, PanelDescription look,
               QWidget* parent = nullptr);
    QVBoxLayout* actions() const { return m_actions; }

private:
    QVBoxLayout* m_actions;
};
