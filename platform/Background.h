#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <coroutine>
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

// The result of work done off the main thread: its value, or the exception it threw.
template <typename Result>
struct BackgroundOutcome {
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    std::variant<Value, std::exception_ptr> content;
};

// Awaitable for work running on the shared worker pool. Resumes the awaiting
// coroutine on the thread that awaited (the main thread for every manager), so
// published state is only touched there, and re-throws the work's own exception
// with its type intact (the pool alone would wrap it in QUnhandledException).
template <typename Result>
class BackgroundWork {
public:
    explicit BackgroundWork(QFuture<BackgroundOutcome<Result>> future) : m_future(std::move(future)) {}

    // Always through the event loop, even when the work is already done: the
    // caller that started it then never sees its results published before the
    // call returns, however the threads were scheduled.
    bool await_ready() const { return false; }

    void await_suspend(std::coroutine_handle<> awaiter)
    {
        auto* watcher = new QFutureWatcher<BackgroundOutcome<Result>>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, awaiter] {
            watcher->deleteLater();
            awaiter.resume();
        });
        watcher->setFuture(m_future);
    }

    Result await_resume()
    {
        BackgroundOutcome<Result> outcome = m_future.takeResult();
        if (auto* error = std::get_if<std::exception_ptr>(&outcome.content))
            std::rethrow_exception(*error);
        if constexpr (!std::is_void_v<Result>)
            return std::move(std::get<0>(outcome.content));
    }

private:
    QFuture<BackgroundOutcome<Result>> m_future;
};

// Starts `work` on the shared worker pool at once; co_await the result for its value.
//
// Build an awaited call into a named local first (`auto task = f(args); co_await
// task;`) whenever its arguments construct objects with destructors: a lambda with
// captures, a QString, an optional or a list passed by value. GCC 12 destroys such
// temporaries of a co_await expression twice, which corrupts the heap.
template <typename Work>
[[nodiscard]] auto runInBackground(Work&& work)
{
    using Result = std::invoke_result_t<std::decay_t<Work>&>;
    return BackgroundWork<Result>(QtConcurrent::run(
        [work = std::forward<Work>(work)]() mutable -> BackgroundOutcome<Result> {
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                    return {std::monostate{}};
                } else {
                    return {work()};
                }
            } catch (...) {
                return {std::current_exception()};
            }
        }));
}
