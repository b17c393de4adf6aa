#pragma once

#include "library/MeetingNotes.h"

#include <QFrame>
#include <QHash>

class QVBoxLayout;

// "A few quick questions": one row per question with its context and an answer
// field prefilled with the model's suggestion, then "Skip all" and "Apply"
// (Ctrl+Return). Both submit every answer as it stands, one per question in
// question order; the close control cancels. Main thread.
class ClarificationPanel : public QFrame {
    Q_OBJECT
public:
    explicit ClarificationPanel(QWidget* parent = nullptr);

    // New ids get their suggestion (or an empty answer); answers already held
    // for an id, even empty ones, are kept.
    void setQuestions(const QList<ClarificationQuestion>& questions);
    // The answers as they stand, in question order.
    QList<ClarificationAnswer> answers() const;

signals:
    void submitted(const QList<ClarificationAnswer>& answers);
    void cancelled();

private:
    QList<ClarificationQuestion> m_questions;
    QHash<QUuid, QString> m_answers;
    QVBoxLayout* m_rows = nullptr;
};
