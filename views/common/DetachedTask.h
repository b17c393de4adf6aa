#pragma once

#include <QCoreApplication>
#include <QCoroTask>

// Starts a task that nobody awaits: a button's action hands its work to the
// managers and returns at once. The running coroutine keeps its own frame until
// it ends; its outcome reaches the user only through the managers' state.
inline void startDetached(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), QCoreApplication::instance(), [] {});
}
