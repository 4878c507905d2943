/*
 * Records the end before signalling it, so a late waiter returns without suspending.
 */
#include "services/recognition/WhisperWork.h"

#include <qcoro/qcorosignal.h>

void WhisperWork::markFinished()
{
    m_finished = true;
    emit finished();
}

QCoro::Task<> WhisperWork::waitUntilFinished()
{
    if (!m_finished)
        co_await qCoro(this, &WhisperWork::finished);
}
