#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <coroutine>
#include <functional>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

// A named worker thread that runs submitted work one item at a time, in order. Coroutines await
// run(): the work runs on the queue's thread and the coroutine resumes on its own thread.
class SerialQueue
{
public:
    explicit SerialQueue(const QString& name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    QString name() const { return m_name; }
    bool isCurrent() const { return QThread::currentThread() == m_thread; }

    // Queues `work` and returns at once.
    void dispatch(std::function<void()> work);
    // Blocks the caller until everything queued so far has run.
    void waitUntilIdle();

    template <typename F> auto run(F work) -> QCoro::Task<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        // A named awaiter: GCC 12 destroys a temporary awaiter of `co_return co_await` twice, and
        // with it whatever the work captured.
        if constexpr (std::is_void_v<R>) {
            Awaiter<void> awaiter { this, std::function<void()>(std::move(work)) };
            co_await awaiter;
        } else {
            Awaiter<R> awaiter { this, std::function<R()>(std::move(work)) };
            R result = co_await awaiter;
            co_return result;
        }
    }

private:
    template <typename R> struct Awaiter
    {
        SerialQueue* queue;
        std::function<R()> work;
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> result {};

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            // A receiver in the awaiting thread carries the resumption back to it.
            auto* resumer = new QObject;
            queue->dispatch([this, handle, resumer] {
                if constexpr (std::is_void_v<R>) {
                    work();
                    result = true;
                } else {
                    result = work();
                }
                QMetaObject::invokeMethod(
                    resumer,
                    [handle, resumer] {
                        delete resumer;
                        handle.resume();
                    },
                    Qt::QueuedConnection);
            });
        }
        auto await_resume()
        {
            if constexpr (!std::is_void_v<R>)
                return std::move(*result);
        }
    };

    QString m_name;
    QThread* m_thread;
    QObject* m_worker;
    std::once_flag m_started;
};
