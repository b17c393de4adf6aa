#pragma once

#include <QWidget>

#include <functional>

// The onboarding's choice between running on this computer and the user's own
// cloud key; only a card's Continue picks. Writes nothing. Main thread.
class PickPathStep : public QWidget {
    Q_OBJECT
public:
    enum class Choice { local, cloud };
    explicit PickPathStep(std::function<void(Choice)> onPick, QWidget* parent = nullptr);
};
