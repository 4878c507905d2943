/*
 * Starts a helper program, reads its standard output line by line and ends it. The waits watch the
 * process state as well as their own condition, so a child that dies early does not use up the
 * whole timeout.
 */
#include "support/HelperProcess.h"

#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

HelperProcess::HelperProcess(
    const QString& helperName, const QStringList& arguments, const QProcessEnvironment& environment)
{
    // Error output goes to the test's own; standard output stays readable for readLine.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setProcessEnvironment(environment);
    m_process.start(QStringLiteral(SAYLOREN_TEST_HELPER_DIR "/") + helperName, arguments);
    if (!m_process.waitForStarted())
        ADD_FAILURE() << "Could not start helper " << helperName.toStdString();
}

HelperProcess::~HelperProcess()
{
    if (m_process.state() != QProcess::NotRunning)
        kill();
}

std::optional<QString> HelperProcess::readLine(int timeoutMs)
{
    ::waitUntil([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, timeoutMs);
    // The lines decide, not the state: a child that has ended can still have complete lines
    // buffered.
    if (!m_process.canReadLine())
        return std::nullopt;
    return QString::fromUtf8(m_process.readLine()).trimmed();
}

bool HelperProcess::waitForExit(int timeoutMs)
{
    ::waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    // False covers both a crash and a child still running at the timeout.
    return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit;
}

void HelperProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished();
}
