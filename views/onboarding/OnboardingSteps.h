#pragma once

#include <QWidget>

#include <functional>

// The opening screen of the onboarding.
class WelcomeStep : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeStep(std::function<void()> onContinue, QWidget* parent = nullptr);
};

// The closing screen of the onboarding.
class DoneStep : public QWidget {
    Q_OBJECT
public:
    // What a meeting gets after Stop, as the closing text promises it: notes
    // at once, notes when asked for, or no notes before an engine is set up.
    enum class NotesAfterStop { automatic, onRequest, noEngine };

    DoneStep(NotesAfterStop notes, std::function<void()> onFinish, QWidget* parent = nullptr);

    static QString closingText(NotesAfterStop notes);
};
