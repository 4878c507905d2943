#pragma once

#include <qcoro/qcorotask.h>
#include <utility>

// Runs a coroutine to completion from a test, spinning the event loop while it waits.
template <typename T> auto await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}
