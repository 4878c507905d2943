/*
 * Provides the shared clock and a system clock built on `QTimer`. Each scheduled call has a state
 * object shared by its handle copies and its timer, so cancelling, firing and destruction are seen
 * by all of them.
 */
#include "core/Clock.h"

#include <QTimer>
#include <algorithm>

void TimerHandle::cancel()
{
    if (!m_state || m_state->cancelled || m_state->finished)
        return;
    m_state->cancelled = true;
    // Emptied before it runs, so the callback is called at most once.
    if (m_state->onCancel)
        std::exchange(m_state->onCancel, nullptr)();
}

namespace {
Clock* s_registered = nullptr;
}

Clock& Clock::shared()
{
    if (s_registered)
        return *s_registered;
    // Never deleted, so it stays usable during static destruction.
    static SystemClock* systemClock = new SystemClock;
    return *systemClock;
}

void Clock::setShared(Clock* clock)
{
    // Not owned: the registered clock must outlive its use or be replaced first.
    s_registered = clock;
}

double Clock::secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return static_cast<double>(from.msecsTo(to)) / 1000.0;
}

QCoro::Task<> Clock::sleep(Milliseconds delay)
{
    struct Awaiter
    {
        Clock* clock;
        Milliseconds delay;
        // Zero or negative delays continue at once, without a turn of the event loop.
        bool await_ready() const noexcept { return delay <= 0; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            clock->callAfter(delay, clock, [handle] { handle.resume(); });
        }
        void await_resume() const noexcept { }
    };
    co_await Awaiter { this, delay };
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

namespace {
TimerHandle scheduleTimer(
    QObject* owner, QObject* context, qint64 interval, bool repeating, std::function<void()> action)
{
    // As a child of the context, the timer dies with it and the action is never called afterwards.
    auto* timer = new QTimer(context ? context : owner);
    timer->setSingleShot(!repeating);
    timer->setTimerType(Qt::PreciseTimer);
    auto state = std::make_shared<TimerHandle::State>();
    QPointer<QTimer> guard(timer);
    state->onCancel = [guard] {
        if (guard)
            guard->deleteLater();
    };
    QObject::connect(timer, &QTimer::timeout, timer, [timer, state, repeating, action = std::move(action)] {
        if (state->cancelled)
            return;
        if (!repeating) {
            // Settled before the action, which sees an inactive handle and may destroy the
            // context, and the timer with it.
            state->finished = true;
            state->onCancel = nullptr;
            timer->deleteLater();
        }
        action();
    });
    QObject::connect(timer, &QObject::destroyed, [state] { state->finished = true; });
    timer->start(static_cast<int>(std::max<qint64>(0, interval)));
    return TimerHandle(state);
}
} // namespace

TimerHandle SystemClock::callAfter(Milliseconds delay, QObject* context, std::function<void()> action)
{
    return scheduleTimer(this, context, delay, false, std::move(action));
}

TimerHandle SystemClock::callEvery(Milliseconds interval, QObject* context, std::function<void()> action)
{
    return scheduleTimer(this, context, interval, true, std::move(action));
}
