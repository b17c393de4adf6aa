#pragma once

#include "updates/UpdaterManager.h"

#include <QCoroTask>

class QWidget;

// The Check for Updates command: checks, then tells the outcome in a message
// box over `window` (with the download page's button when a newer version has
// one). Main thread; the updater outlives the check.
QCoro::Task<> showUpdateCheck(UpdaterManager& updater, QWidget* window);
