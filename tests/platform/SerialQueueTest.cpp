/*
 * Exercises a queue that runs work on one named thread, through its two ways in: dispatch, which
 * is followed here by waitUntilIdle, and run, whose result is awaited. The tests cover order, the
 * thread on which work and its caller continue, and the lifetime of what the work captures.
 */
#include "platform/SerialQueue.h"

#include "support/Await.h"

#include <QMutex>
#include <gtest/gtest.h>

TEST(SerialQueue, RunsWorkInOrderOnItsNamedThread)
{
    SerialQueue queue("com.sayloren.test");
    QMutex mutex;
    QList<int> order;
    QStringList threads;
    for (int i = 0; i < 50; ++i) {
        // The index is captured by value because the loop moves on while work is queued; the rest
        // is by reference and must outlive the work.
        queue.dispatch([&, i] {
            QMutexLocker lock(&mutex);
            order << i;
            threads << QThread::currentThread()->objectName();
        });
    }
    // The lists are read below without the mutex, which is sound only once no work is left.
    queue.waitUntilIdle();
    QList<int> expected;
    for (int i = 0; i < 50; ++i)
        expected << i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(threads.first(), "com.sayloren.test");
    // removeDuplicates returns how many entries it removed: 50 equal names leave one, so 49.
    EXPECT_EQ(threads.removeDuplicates(), 49);
}

TEST(SerialQueue, AwaitedWorkReturnsItsValueOnTheCallersThread)
{
    SerialQueue queue("com.sayloren.test.await");
    QThread* workThread = nullptr;
    QThread* resumedOn = nullptr;
    const int value = await([&]() -> QCoro::Task<int> {
        const int result = co_await queue.run([&] {
            workThread = QThread::currentThread();
            return 21 * 2;
        });
        resumedOn = QThread::currentThread();
        co_return result;
    }());
    EXPECT_EQ(value, 42);
    EXPECT_NE(workThread, QThread::currentThread());
    // After co_await the coroutine is back on the caller's thread, not on the queue's.
    EXPECT_EQ(resumedOn, QThread::currentThread());

    bool ran = false;
    await(queue.run([&] { ran = queue.isCurrent(); }));
    EXPECT_TRUE(ran);
}

TEST(SerialQueue, AwaitedWorkThatOwnsHeapStateIsDestroyedOnce)
{
    // Captures too big for std::function's inline storage live on the heap; a double destruction
    // of the work aborts here (or fails under AddressSanitizer).
    SerialQueue queue("com.sayloren.test.owned");
    const QString text = QStringLiteral("a text that lives on the heap");
    // The array alone takes 32 bytes, and its zeroed first element supplies the "0" at the end of
    // the result.
    const QByteArray result = await(queue.run([text, copy = text, padding = std::array<qint64, 4> {}] {
        return (text + copy).toUtf8() + QByteArray::number(padding[0]);
    }));
    EXPECT_EQ(result, (text + text).toUtf8() + "0");
}

TEST(SerialQueue, WorkThatOwnsMemoryIsReleasedOnce)
{
    SerialQueue queue(QStringLiteral("com.sayloren.test.text"));
    const QString captured = QStringLiteral("captured text that lives on the heap");
    QString answer;
    await([&]() -> QCoro::Task<> {
        // The task is held in a variable and then moved into co_await, so ownership changes hands
        // between creating and awaiting it.
        QCoro::Task<QString> running = queue.run([captured] { return captured + QStringLiteral(" and more"); });
        answer = co_await std::move(running);
    }());
    EXPECT_EQ(answer, captured + QStringLiteral(" and more"));
}
