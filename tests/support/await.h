#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace kepto::test {

// QCoro::waitFor that rethrows: QCoro 0.8's waitFor never returns when the
// awaited task throws, so the exception is caught inside a wrapper task.
template <typename T>
T await(QCoro::Task<T> task)
{
    struct Outcome {
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    };
    auto wrapper = [](QCoro::Task<T> inner) -> QCoro::Task<Outcome> {
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                outcome.value = true;
            } else {
                outcome.value = co_await std::move(inner);
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        co_return outcome;
    };
    Outcome outcome = QCoro::waitFor(wrapper(std::move(task)));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

} // namespace kepto::test
