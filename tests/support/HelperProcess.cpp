#include "support/HelperProcess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

HelperProcess::HelperProcess(const QString& helperName, const QStringList& arguments)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(SAYLOREN_TEST_HELPER_DIR "/") + helperName, arguments);
    if (!m_process.waitForStarted())
        ADD_FAILURE() << "Could not start helper " << helperName.toStdString();
}

HelperProcess::~HelperProcess()
{
    if (m_process.state() != QProcess::NotRunning)
        kill();
}

bool HelperProcess::spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
    QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        tick.start(std::max<qint64>(1, deadline.remainingTime()));
        loop.exec();
    }
    return true;
}

std::optional<QString> HelperProcess::readLine(int timeoutMs)
{
    spinUntil([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!m_process.canReadLine())
        return std::nullopt;
    return QString::fromUtf8(m_process.readLine()).trimmed();
}

bool HelperProcess::waitForExit(int timeoutMs)
{
    spinUntil([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit;
}

void HelperProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished();
}
