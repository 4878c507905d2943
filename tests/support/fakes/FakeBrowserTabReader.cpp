/*
 * Answers from a table of addresses; while held, requests suspend on a signal, so one release
 * resumes the waiting ones together.
 */
#include "support/fakes/FakeBrowserTabReader.h"

#include <qcoro/qcorosignal.h>

QCoro::Task<std::optional<QUrl>> FakeBrowserTabReader::frontTabAddress(QString bundleIdentifier, BrowserTabQuery query)
{
    m_requests.append({ bundleIdentifier, query });
    if (m_hold) {
        ++m_pending;
        co_await qCoro(this, &FakeBrowserTabReader::answersReleased);
        --m_pending;
    }
    // The address as it is when the browser answers.
    co_return m_addresses.value(bundleIdentifier);
}

void FakeBrowserTabReader::setAddress(const QString& bundleIdentifier, const std::optional<QUrl>& address)
{
    m_addresses.insert(bundleIdentifier, address);
}

void FakeBrowserTabReader::releaseAnswers()
{
    // Cleared before the signal, so a request made by a resumed caller does not wait again.
    m_hold = false;
    emit answersReleased();
}
