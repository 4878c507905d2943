#pragma once

#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <memory>

class QNetworkReply;
class QTimer;

// Ends a network reply that has not finished within a limit on the whole request. The network
// stack's transfer time-out only bounds the silence between two bytes, so a server that sends one
// now and then would hold the request for ever. Like that time-out it runs on real time, not on the
// app's clock: a test that moves the clock on by hours must not end requests that are in flight.
class RequestDeadline
{
public:
    // Starts counting now; `limitMs` of zero or less sets no limit.
    RequestDeadline(QNetworkReply* reply, qint64 limitMs);
    ~RequestDeadline();
    RequestDeadline(const RequestDeadline&) = delete;
    RequestDeadline& operator=(const RequestDeadline&) = delete;

    // Whether the limit passed and the reply was aborted for it.
    bool hasPassed() const { return *m_passed; }
    qint64 limitMs() const { return m_limitMs; }

    // The limit in seconds as an error message says it ("1.5", "30").
    static QString seconds(qint64 limitMs);

private:
    QPointer<QTimer> m_timer;
    std::shared_ptr<bool> m_passed = std::make_shared<bool>(false);
    qint64 m_limitMs;
};
