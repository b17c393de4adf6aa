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

    // For a card kept on screen while the failure it shows changes.
    void setMessage(const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_message = nullptr;
};
