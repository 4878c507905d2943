#pragma once

#include "support/WaitUntil.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// A program from tests/helpers run as a real child process. Its waits spin the event loop, so
// servers of the test process keep answering the child meanwhile; the timeouts only end a wait
// that would otherwise hang.
class HelperProcess
{
public:
    HelperProcess(const QString& helperName, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // The next line of standard output, without its line end; nothing when the child ended first.
    std::optional<QString> readLine(int timeoutMs = kEventWaitLimitMs);
    // True when the child exited normally; its code is then in exitCode().
    bool waitForExit(int timeoutMs = kEventWaitLimitMs);
    int exitCode() const { return m_process.exitCode(); }
    // Closes the child's standard input (helpers take that as the signal to end cleanly).
    void closeInput() { m_process.closeWriteChannel(); }
    // Ends the child at once with SIGKILL, as a crash would, and reaps it.
    void kill();
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
};
