/*
 * Passes results to a single reader: next() suspends while the open stream has nothing buffered,
 * and yield or finish records its change first, then resumes the reader directly on its own call
 * stack.
 */
#include "services/recognition/CloudStreamingSession.h"

#include <utility>

QCoro::Task<std::optional<CloudPartial>> CloudPartialStream::next()
{
    struct Arrival
    {
        CloudPartialStream* stream;
        bool await_ready() const noexcept { return !stream->m_buffer.empty() || stream->m_finished; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { stream->m_reader = handle; }
        void await_resume() const noexcept { }
    };
    co_await Arrival { this };
    if (m_buffer.empty())
        co_return std::nullopt;
    CloudPartial partial = std::move(m_buffer.front());
    m_buffer.pop_front();
    co_return partial;
}

void CloudPartialStream::yield(CloudPartial partial)
{
    if (m_finished)
        return;
    m_buffer.push_back(std::move(partial));
    wakeReader();
}

void CloudPartialStream::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    wakeReader();
}

void CloudPartialStream::wakeReader()
{
    // The handle is cleared before resuming, because the reader may call next() again at once and
    // store a new handle.
    if (m_reader)
        std::exchange(m_reader, {}).resume();
}
