#pragma once

#include "core/Expected.h"

#include <QDateTime>
#include <QString>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

// What a live cloud session is opened with. The key is the user's secret: never logged or shown.
struct CloudStreamingConfig
{
    QString apiKey;
    // The provider's model name, sent unchanged.
    QString model;
    // The language the provider is to assume; none or empty lets it decide.
    std::optional<QString> language;
    // The rate of every block `send` receives, in hertz.
    double sampleRate = 0;
};

// One recognised result of a live session.
struct CloudPartial
{
    // Trimmed, never empty.
    QString text;
    // The provider will not revise it; an interim result is replaced by a later one.
    bool isFinal = false;
    QDateTime receivedAt;

    bool operator==(const CloudPartial&) const = default;
};

// The results of one live session in arrival order, interim and final, buffered without limit so a
// slow reader loses none. One reader takes them with next() until it gives none.
class CloudPartialStream
{
public:
    CloudPartialStream() = default;
    CloudPartialStream(const CloudPartialStream&) = delete;
    CloudPartialStream& operator=(const CloudPartialStream&) = delete;

    // The next result; none once the stream has ended and every buffered result has been read.
    QCoro::Task<std::optional<CloudPartial>> next();

    void yield(CloudPartial partial);
    void finish();
    bool isFinished() const { return m_finished; }

private:
    void wakeReader();

    std::deque<CloudPartial> m_buffer;
    bool m_finished = false;
    std::coroutine_handle<> m_reader;
};

// A live transcription at a cloud provider, one object per take: start, then send blocks while
// reading `interim`, then exactly one of finish or cancel. Everything runs on the main thread.
class CloudStreamingSession
{
public:
    virtual ~CloudStreamingSession() = default;

    // The provider's display name.
    virtual QString providerName() const = 0;
    // Checks the configuration, ends whatever the object was still running and opens the connection.
    // A failure carries the provider's own message.
    virtual QCoro::Task<Expected<void>> start(CloudStreamingConfig config) = 0;
    // Hands one block of mono float samples (at the configured rate) to the connection; blocks go
    // out in call order. A block sent before start has completed is dropped.
    virtual QCoro::Task<> send(std::vector<float> samples) = 0;
    // The session's results; take it once, after start has returned. It ends with finish or cancel.
    virtual std::shared_ptr<CloudPartialStream> interim() = 0;
    // Sends what is queued, tells the provider the audio has ended, waits for the closing results
    // and returns the final transcript (possibly empty).
    virtual QCoro::Task<Expected<QString>> finish() = 0;
    // Abandons the session at once: no more audio, no more results, the stream ends.
    virtual void cancel() = 0;
};
