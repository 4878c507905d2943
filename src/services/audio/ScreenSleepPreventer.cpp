/*
 * Counts nested holds on the display's wakefulness and maps them to a single request to the
 * desktop. The first acquire() obtains a cookie, further ones just raise the count, and the
 * release() that brings it to zero hands the cookie back. The mutex stays locked during the
 * desktop calls, so the count and the cookie change together.
 */
#include "services/audio/ScreenSleepPreventer.h"

#include "platform/SystemLog.h"

ScreenSleepPreventer::ScreenSleepPreventer(std::unique_ptr<SleepInhibitor> inhibitor)
    : m_inhibitor(std::move(inhibitor))
{ }

ScreenSleepPreventer::~ScreenSleepPreventer()
{
    if (shared() == this)
        setShared(nullptr);
    // Whatever the count still is, there is one cookie at most, so one call is enough.
    if (m_assertionID)
        m_inhibitor->uninhibit(*m_assertionID);
}

bool ScreenSleepPreventer::acquire()
{
    QMutexLocker locker(&m_lock);
    if (m_holdCount > 0) {
        ++m_holdCount;
        return true;
    }
    const Expected<quint32> cookie = m_inhibitor->inhibit(QString::fromLatin1(kReason));
    if (!cookie) {
        debugPrint("Could not prevent display sleep (%s)", qUtf8Printable(cookie.error().message));
        return false;
    }
    m_assertionID = *cookie;
    m_holdCount = 1;
    return true;
}

void ScreenSleepPreventer::release()
{
    QMutexLocker locker(&m_lock);
    // A surplus release stops here, so the count never goes negative and the next acquire still
    // counts as the first.
    if (m_holdCount <= 0) {
        m_assertionID.reset();
        return;
    }
    --m_holdCount;
    if (m_holdCount == 0 && m_assertionID) {
        m_inhibitor->uninhibit(*m_assertionID);
        m_assertionID.reset();
    }
}

int ScreenSleepPreventer::holdCount() const
{
    QMutexLocker locker(&m_lock);
    return m_holdCount;
}
