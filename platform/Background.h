#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

// Runs `work` on the shared worker pool and resumes the awaiting coroutine on the
// thread that awaited it (the main thread for every manager), so published state
// is only ever touched there. Exceptions thrown by `work` re-throw at the co_await.
template <typename Work>
auto runInBackground(Work work) -> QCoro::Task<std::invoke_result_t<Work>>
{
    co_return co_await QtConcurrent::run(std::move(work));
}
