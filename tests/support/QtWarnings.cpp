/*
 * Routes Qt's messages through one process-wide handler, which lets a registered expectation
 * absorb them or turns warnings and worse into test failures. Expectations join a shared list when
 * constructed and leave it when destroyed, and the handler searches that list for each message.
 * One mutex guards the list and the search, since Qt calls the handler on whichever thread logs.
 */
#include "support/QtWarnings.h"

#include <QMutex>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <vector>

struct QtWarningsState
{
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static std::vector<ExpectQtWarning*>& expectations()
    {
        static std::vector<ExpectQtWarning*> list;
        return list;
    }
    static bool absorb(const QString& message, bool info)
    {
        QMutexLocker lock(&mutex());
        for (ExpectQtWarning* expectation : expectations()) {
            // A pattern may match anywhere in the message unless it is anchored. The first match
            // in order of registration takes the message, so of two equal patterns only the older
            // one counts it.
            if ((!info || expectation->m_includingInfo) && expectation->m_pattern.match(message).hasMatch()) {
                ++expectation->m_matched;
                return true;
            }
        }
        return false;
    }
};

namespace {
void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray text = message.toLocal8Bit();
    if (type == QtDebugMsg || type == QtInfoMsg) {
        // The result is ignored because debug and info text never fails a test; the call only
        // feeds expectations that include info.
        QtWarningsState::absorb(message, true);
        return;
    }
    if (QtWarningsState::absorb(message, false))
        return;
    // The offscreen platform lacks some window features (stacking, size hints); asking for them
    // there is not a fault of ours.
    if (message.startsWith(QLatin1String("This plugin does not support ")))
        return;
    fprintf(stderr, "Qt message (%s): %s\n", context.category ? context.category : "default", text.constData());
    ADD_FAILURE() << "Unexpected Qt message: " << text.constData();
    if (type == QtFatalMsg)
        abort();
}
} // namespace

namespace QtWarnings {
void install()
{
    qInstallMessageHandler(handler);
}
} // namespace QtWarnings

ExpectQtWarning::ExpectQtWarning(const QString& pattern)
    : ExpectQtWarning(pattern, false)
{ }

ExpectQtWarning::ExpectQtWarning(const QString& pattern, bool includingInfo)
    : m_pattern(pattern)
    , m_includingInfo(includingInfo)
{
    QMutexLocker lock(&QtWarningsState::mutex());
    QtWarningsState::expectations().push_back(this);
}

ExpectQtWarning::~ExpectQtWarning()
{
    QMutexLocker lock(&QtWarningsState::mutex());
    std::erase(QtWarningsState::expectations(), this);
}
