#pragma once

#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

// Counts the emissions of one signal and lets a test spin the event loop until a number of them
// arrived. The timeout only ends a wait that would otherwise hang; no test depends on its length.
class SignalCounter
{
public:
    template <typename Sender, typename Signal> SignalCounter(const Sender* sender, Signal signal)
    {
        QObject::connect(sender, signal, &m_context, [this] {
            ++m_count;
            m_loop.quit();
        });
    }

    int count() const { return m_count; }

    // Spins until at least `count` emissions were seen; false when the safety timeout ran out first.
    bool waitFor(int count, int timeoutMs = kEventWaitLimitMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, &m_loop, &QEventLoop::quit);
        while (m_count < count && !deadline.hasExpired()) {
            timer.start(std::max<qint64>(1, deadline.remainingTime()));
            m_loop.exec();
        }
        return m_count >= count;
    }

private:
    QObject m_context;
    QEventLoop m_loop;
    int m_count = 0;
};
