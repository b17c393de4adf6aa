#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>

// Awaits a task that may throw: QCoro::waitFor would never return from a
// task whose exception nobody catches.
inline std::exception_ptr errorOf(QCoro::Task<> task)
{
    struct Outcome {
        std::exception_ptr error;
    };
    auto catching = [](QCoro::Task<> inner) -> QCoro::Task<Outcome> {
        try {
            co_await inner;
        } catch (...) {
            co_return Outcome{std::current_exception()};
        }
        co_return Outcome{};
    };
    return QCoro::waitFor(catching(std::move(task))).error;
}

// The exception as `Error`, or nothing when it is none or of another type.
template <typename Error>
std::optional<Error> errorAs(const std::exception_ptr& error)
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
