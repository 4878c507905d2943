#pragma once

#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

namespace AwaitDetail {
template <typename T> QCoro::Task<std::optional<T>> optionalResult(QCoro::Task<T> task)
{
    co_return co_await std::move(task);
}
} // namespace AwaitDetail

// Runs a coroutine to completion from a test, spinning the event loop while it waits.
template <typename T> auto await(QCoro::Task<T>&& task)
{
    if constexpr (std::is_void_v<T> || std::is_default_constructible_v<T>) {
        return QCoro::waitFor(std::move(task));
    } else {
        // The waiting loop needs a default value to hold the result in; results without one ride in
        // an optional.
        return *QCoro::waitFor(AwaitDetail::optionalResult(std::move(task)));
    }
}
