#include "core/Clock.h"

#include <QTimer>
#include <algorithm>

void TimerHandle::cancel()
{
    if (!m_state || m_state->cancelled || m_state->finished)
        return;
    m_state->cancelled = true;
    if (m_state->onCancel)
        std::exchange(m_state->onCancel, nullptr)();
}

namespace {
Clock* s_override = nullptr;
}

Clock& Clock::shared()
{
    if (s_override)
        return *s_override;
    static SystemClock* systemClock = new SystemClock;
    return *systemClock;
}

void Clock::setShared(Clock* clock)
{
    s_override = clock;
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

ManualClock::ManualClock(QDateTime start, QObject* parent)
    : Clock(parent)
    , m_now(std::move(start))
    , m_timeZone(QTimeZone::utc())
{ }

ManualClock::~ManualClock() = default;

TimerHandle ManualClock::add(Milliseconds delay, Milliseconds interval, QObject* context, std::function<void()> action)
{
    auto state = std::make_shared<TimerHandle::State>();
    const qint64 id = m_nextId++;
    m_entries.push_back({ id, m_now.addMSecs(std::max<qint64>(0, delay)), interval, context, context != nullptr,
        std::move(action), state });
    return TimerHandle(state);
}

TimerHandle ManualClock::callAfter(Milliseconds delay, QObject* context, std::function<void()> action)
{
    return add(delay, 0, context, std::move(action));
}

TimerHandle ManualClock::callEvery(Milliseconds interval, QObject* context, std::function<void()> action)
{
    return add(std::max<qint64>(1, interval), std::max<qint64>(1, interval), context, std::move(action));
}

int ManualClock::pendingCount() const
{
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(),
        [](const Entry& e) { return !e.state->cancelled && !e.state->finished && (!e.hasContext || e.context); }));
}

void ManualClock::advance(Milliseconds delta)
{
    const QDateTime target = m_now.addMSecs(delta);
    for (;;) {
        std::erase_if(m_entries,
            [](const Entry& e) { return e.state->cancelled || e.state->finished || (e.hasContext && !e.context); });
        auto next = std::min_element(m_entries.begin(), m_entries.end(),
            [](const Entry& a, const Entry& b) { return a.due != b.due ? a.due < b.due : a.id < b.id; });
        if (next == m_entries.end() || next->due > target)
            break;
        m_now = next->due;
        auto action = next->action;
        auto state = next->state;
        if (next->interval > 0)
            next->due = next->due.addMSecs(next->interval);
        else
            state->finished = true;
        action();
    }
    m_now = target;
}
