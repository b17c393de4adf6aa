#pragma once

#include <QString>
#include <QWidget>

class QVBoxLayout;

// The standard empty state: a large symbol, a title, a centred description and
// an actions area below (add buttons or captions to `actions()`).
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QString& symbol, const QString& title, const QString& description, QWidget* parent = nullptr);
    QVBoxLayout* actions() const { return m_actions; }

private:
    QVBoxLayout* m_actions;
};
