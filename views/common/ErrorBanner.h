#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;

// The failure card of a tab: a warning sign, the title, the message exactly as
// received (selectable plain text, never markup) and "Dismiss", which runs
// `onDismiss` and nothing else.
class ErrorBanner : public QFrame {
    Q_OBJECT
public:
    ErrorBanner(const QString& title, const QString& message, std::function<void()> onDismiss,
                QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
