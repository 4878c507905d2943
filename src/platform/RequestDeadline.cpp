#include "platform/RequestDeadline.h"

#include <QNetworkReply>
#include <QTimer>
#include <chrono>

RequestDeadline::RequestDeadline(QNetworkReply* reply, qint64 limitMs)
    : m_limitMs(limitMs)
{
    if (!reply || limitMs <= 0)
        return;
    // A child of the reply: it goes when the reply goes, and never fires for a reply that is gone.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, passed = m_passed] {
        if (reply->isFinished())
            return;
        *passed = true;
        reply->abort();
    });
    timer->start(std::chrono::milliseconds(limitMs));
    m_timer = timer;
}

RequestDeadline::~RequestDeadline()
{
    if (m_timer)
        m_timer->stop();
}

QString RequestDeadline::seconds(qint64 limitMs)
{
    return QString::number(static_cast<double>(limitMs) / 1000.0);
}
