#pragma once

#include <QObject>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

// Holds a fake's asynchronous answer until the test opens it, so a test can act while a service
// is still "thinking".
class Gate : public QObject
{
    Q_OBJECT
public:
    bool closed = false;

    QCoro::Task<> pass()
    {
        if (closed)
            co_await qCoro(this, &Gate::opened);
    }
    void open()
    {
        closed = false;
        emit opened();
    }
    // Closes the gate and opens it again on the next turn of the event loop.
    void openOnNextTurn()
    {
        closed = true;
        QMetaObject::invokeMethod(
            this, [this] { open(); }, Qt::QueuedConnection);
    }

signals:
    void opened();
};
