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
    explicit DoneStep(std::function<void()> onFinish, QWidget* parent = nullptr);
};
