/*
 * Holds time as a plain stored moment, so tests of delays need no real waiting. callAfter() and
 * callEvery() take work to run later, and m_entries holds one record per waiting call with its due
 * moment, interval, context and handle state. A test schedules through the Clock interface, then
 * drives time with advance().
 */
#pragma once

#include "core/Clock.h"

#include <QPointer>
#include <vector>

// A clock whose time moves only when a test advances it; due calls run in order inside advance().
class ManualClock final : public Clock
{
    Q_OBJECT
public:
    explicit ManualClock(
        QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC), QObject* parent = nullptr);
    ~ManualClock() override;

    QDateTime now() const override { return m_now; }
    QTimeZone timeZone() const override { return m_timeZone; }
    void setTimeZone(const QTimeZone& zone) { m_timeZone = zone; }

    TimerHandle callAfter(Milliseconds delay, QObject* context, std::function<void()> action) override;
    TimerHandle callEvery(Milliseconds interval, QObject* context, std::function<void()> action) override;

    // Only replaces the stored moment; m_entries is not looked at, so nothing that became due runs
    // here.
    void setNow(const QDateTime& moment) { m_now = moment; }
    void advance(Milliseconds delta);
    int pendingCount() const;

private:
    struct Entry
    {
        qint64 id;
        QDateTime due;
        Milliseconds interval; // 0 for a single call
        QPointer<QObject> context;
        // A QPointer turns null when its object is destroyed, so this flag is what tells a dead
        // context from one that was never given.
        bool hasContext;
        std::function<void()> action;
        std::shared_ptr<TimerHandle::State> state;
    };
    TimerHandle add(Milliseconds delay, Milliseconds interval, QObject* context, std::function<void()> action);

    QDateTime m_now;
    QTimeZone m_timeZone;
    std::vector<Entry> m_entries;
    qint64 m_nextId = 0;
};
