#pragma once

#include <QFrame>

class QLabel;

// The failure card of the detail, notes and chat views: a warning symbol, a
// title over the failure's message (plain, selectable text) and a Dismiss
// button that only announces `dismissed`. Main thread.
class ErrorBanner : public QFrame {
    Q_OBJECT
public:
    ErrorBanner(const QString& title, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;

signals:
    void dismissed();

private:
    QLabel* m_message = nullptr;
};
