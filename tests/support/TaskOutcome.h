#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

// What a task ended with: its value, or the exception it threw. QCoro::waitFor
// alone never returns from a task whose exception nobody catches.
template <typename Value>
struct TaskOutcome {
    std::optional<std::conditional_t<std::is_void_v<Value>, bool, Value>> value;
    std::exception_ptr error;

    // The exception as `Error`, or nothing when there is none or it is of another type.
    template <typename Error>
    std::optional<Error> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const Error& typed) {
            return typed;
        } catch (...) {
            return std::nullopt;
        }
    }
};

// Runs the event loop until `task` ends.
template <typename Value>
TaskOutcome<Value> outcomeOf(QCoro::Task<Value> task)
{
    auto catching = [](QCoro::Task<Value> inner) -> QCoro::Task<TaskOutcome<Value>> {
        TaskOutcome<Value> outcome;
        try {
            if constexpr (std::is_void_v<Value>) {
                co_await inner;
                outcome.value = true;
            } else {
                outcome.value = co_await inner;
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        co_return outcome;
    };
    return QCoro::waitFor(catching(std::move(task)));
}
