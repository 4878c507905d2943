/*
 * Time moves only through advance(), which runs due timers in order on the caller's thread. Both
 * scheduling methods go through add(), and the returned handle shares its state with the entry, so
 * cancelling takes effect here.
 */
#include "support/fakes/ManualClock.h"

#include <algorithm>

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
    // A negative delay counts as due now, yet still waits for advance(). The flag tells a timer
    // without context from one whose context has been destroyed.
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
    // At least 1, since advance() treats an interval of 0 as a single shot.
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
        // Repeated each round because an action may cancel timers or destroy contexts.
        std::erase_if(m_entries,
            [](const Entry& e) { return e.state->cancelled || e.state->finished || (e.hasContext && !e.context); });
        // Equal due times run in the order they were added.
        auto next = std::min_element(m_entries.begin(), m_entries.end(),
            [](const Entry& a, const Entry& b) { return a.due != b.due ? a.due < b.due : a.id < b.id; });
        if (next == m_entries.end() || next->due > target)
            break;
        m_now = next->due;
        // Copied because the action may add timers and invalidate `next`.
        auto action = next->action;
        auto state = next->state;
        // With an interval of 100, advance(250) fires at 100 and 200 and leaves 300 due.
        if (next->interval > 0)
            next->due = next->due.addMSecs(next->interval);
        else
            state->finished = true;
        action();
    }
    m_now = target;
}
