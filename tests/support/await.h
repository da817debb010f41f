#pragma once

#include <QCoroTask>

// The localbase suites build without the app's sources.
#if __has_include("core/guarded.h")
#include "core/guarded.h"
#define KEPTO_TEST_AWAIT_ABANDONED 1
#endif

#include <exception>
#include <optional>
#include <type_traits>

namespace kepto::test {

// QCoro::waitFor that rethrows: QCoro 0.8's waitFor never returns when the
// awaited task throws, so the exception is caught inside a wrapper task. An action
// that ended early because its screen went away, or a newer one replaced it
// (Abandoned), has simply finished.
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
#ifdef KEPTO_TEST_AWAIT_ABANDONED
        } catch (const Abandoned&) {
            if constexpr (std::is_void_v<T>)
                outcome.value = true;
            else
                outcome.error = std::current_exception();
#endif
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
