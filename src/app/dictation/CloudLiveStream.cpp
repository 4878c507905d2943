#include "app/dictation/CloudLiveStream.h"

#include <QMutex>
#include <QMutexLocker>
#include <deque>

struct CloudLiveStream::Relay
{
    QMutex mutex;
    // Blocks copied on the capture's thread, not yet handed to the session.
    std::deque<std::vector<float>> pending;
    // Cleared on the main thread when the stream closes; a block is queued only while it is set, so
    // the stream cannot go while a block is being queued for it.
    CloudLiveStream* owner = nullptr;
};

CloudLiveStream::CloudLiveStream(std::unique_ptr<CloudStreamingSession> session)
    : m_session(std::move(session))
    , m_relay(std::make_shared<Relay>())
{
    m_relay->owner = this;
}

CloudLiveStream::~CloudLiveStream()
{
    closeRelay();
    if (!m_ended)
        m_session->cancel();
}

AudioManager::BufferCallback CloudLiveStream::audioHook() const
{
    return [relay = m_relay](const AudioBuffer& buffer) {
        if (buffer.channels.empty() || buffer.channels.front().empty())
            return;
        std::vector<float> samples(buffer.channels.front().begin(),
            buffer.channels.front().begin() + static_cast<std::ptrdiff_t>(buffer.frameLength()));
        QMutexLocker lock(&relay->mutex);
        CloudLiveStream* owner = relay->owner;
        if (!owner)
            return;
        relay->pending.push_back(std::move(samples));
        // One hand-over takes every block queued until it runs.
        if (relay->pending.size() == 1)
            QMetaObject::invokeMethod(
                &owner->m_receiver, [owner] { owner->deliverPending(); }, Qt::QueuedConnection);
    };
}

void CloudLiveStream::deliverPending()
{
    std::deque<std::vector<float>> blocks;
    {
        QMutexLocker lock(&m_relay->mutex);
        blocks.swap(m_relay->pending);
    }
    if (!m_open)
        return;
    for (std::vector<float>& block : blocks)
        static_cast<void>(m_session->send(std::move(block)));
}

void CloudLiveStream::closeRelay()
{
    m_open = false;
    QMutexLocker lock(&m_relay->mutex);
    m_relay->owner = nullptr;
    m_relay->pending.clear();
}

QCoro::Task<Expected<QString>> CloudLiveStream::finish()
{
    // Blocks the capture queued before it ended belong to the take, even when their hand-over has
    // not run yet.
    deliverPending();
    closeRelay();
    m_ended = true;
    return m_session->finish();
}

void CloudLiveStream::cancel()
{
    closeRelay();
    m_readingStopped = true;
    if (m_ended)
        return;
    m_ended = true;
    m_session->cancel();
}
