#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <coroutine>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

// A scheduled call that can be cancelled. Copies share the same call; a default handle is inactive.
class TimerHandle
{
public:
    struct State
    {
        bool cancelled = false;
        bool finished = false;
        std::function<void()> onCancel;
    };

    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<State> state)
        : m_state(std::move(state))
    { }

    void cancel();
    bool isActive() const { return m_state && !m_state->cancelled && !m_state->finished; }

private:
    std::shared_ptr<State> m_state;
};

// Every "now" and every delay of the system goes through the shared clock, so tests of delays,
// debounces and streaks replace it with a ManualClock and run without sleeping.
class Clock : public QObject
{
    Q_OBJECT
public:
    using Milliseconds = qint64;

    // The clock the composition root registered (a test registers a manual one); before that, and
    // after nullptr, a system clock.
    static Clock& shared();
    static void setShared(Clock* clock);

    virtual QDateTime now() const = 0;
    virtual QTimeZone timeZone() const { return QTimeZone::systemTimeZone(); }

    // Calls `action` once after `delay` on the main thread, unless cancelled or `context` is gone.
    virtual TimerHandle callAfter(Milliseconds delay, QObject* context, std::function<void()> action) = 0;
    // Calls `action` every `interval` until cancelled or `context` is gone.
    virtual TimerHandle callEvery(Milliseconds interval, QObject* context, std::function<void()> action) = 0;

    // Suspends the awaiting coroutine for `delay`.
    QCoro::Task<> sleep(Milliseconds delay);

    // Seconds between two moments as a floating-point value (latencies).
    static double secondsBetween(const QDateTime& from, const QDateTime& to);

protected:
    using QObject::QObject;
};

class SystemClock final : public Clock
{
    Q_OBJECT
public:
    using Clock::Clock;
    QDateTime now() const override;
    TimerHandle callAfter(Milliseconds delay, QObject* context, std::function<void()> action) override;
    TimerHandle callEvery(Milliseconds interval, QObject* context, std::function<void()> action) override;
};
