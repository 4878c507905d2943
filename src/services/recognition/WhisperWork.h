#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

// A running piece of the Whisper engine's asynchronous work (a live tick, the end of a stream, a
// download's answer) that can be asked to stop at its next check and whose end can be awaited.
class WhisperWork : public QObject
{
    Q_OBJECT
public:
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }
    void cancel() { m_cancelled = true; }
    void markFinished();
    QCoro::Task<> waitUntilFinished();

signals:
    void finished();

private:
    bool m_cancelled = false;
    bool m_finished = false;
};
