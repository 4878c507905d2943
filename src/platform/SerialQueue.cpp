#include "platform/SerialQueue.h"

#include <QSemaphore>

SerialQueue::SerialQueue(const QString& name)
    : m_name(name)
    , m_thread(new QThread)
    , m_worker(new QObject)
{
    m_thread->setObjectName(name);
    m_worker->moveToThread(m_thread);
    // The thread starts with the first work: most queues have none at start-up, and some never.
}

SerialQueue::~SerialQueue()
{
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

void SerialQueue::dispatch(std::function<void()> work)
{
    std::call_once(m_started, [this] { m_thread->start(); });
    QMetaObject::invokeMethod(m_worker, std::move(work), Qt::QueuedConnection);
}

void SerialQueue::waitUntilIdle()
{
    if (isCurrent())
        return;
    QSemaphore done;
    dispatch([&done] { done.release(); });
    done.acquire();
}
