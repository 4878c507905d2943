#pragma once

#include "services/audio/AudioManager.h"
#include "services/recognition/CloudStreamingSession.h"

#include <QObject>
#include <memory>
#include <vector>

// The live stream of one cloud take: the provider's session and the relay that brings it the
// capture's 16 kHz audio. The capture's hook runs on the conversion queue; each block is copied there
// and handed to the session on the main thread, in order. Blocks still on their way when the stream
// has been finished, cancelled or let go are dropped.
class CloudLiveStream
{
public:
    explicit CloudLiveStream(std::unique_ptr<CloudStreamingSession> session);
    ~CloudLiveStream();
    CloudLiveStream(const CloudLiveStream&) = delete;
    CloudLiveStream& operator=(const CloudLiveStream&) = delete;

    CloudStreamingSession& session() { return *m_session; }

    // The hook for the capture's converted buffers; safe to call on any thread, also after the
    // stream has gone.
    AudioManager::BufferCallback audioHook() const;

    // Closes the relay and returns the session's final transcript.
    QCoro::Task<Expected<QString>> finish();
    // No more audio, no more results: the session ends at once. Safe to call more than once.
    void cancel();

    // The reader of the partial results is to stop at the next one.
    void stopReading() { m_readingStopped = true; }
    bool isReadingStopped() const { return m_readingStopped; }

private:
    struct Relay;
    void closeRelay();
    void deliverPending();

    std::unique_ptr<CloudStreamingSession> m_session;
    std::shared_ptr<Relay> m_relay;
    // Queued blocks are delivered through it; when it goes, blocks not yet delivered go with it.
    QObject m_receiver;
    bool m_open = true;
    bool m_ended = false;
    bool m_readingStopped = false;
};
