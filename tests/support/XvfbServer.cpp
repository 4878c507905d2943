#include "support/XvfbServer.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

namespace {
// Only bounds a server that never comes up; a healthy one answers in well under a second.
constexpr int kStartLimitMs = 30'000;
} // namespace

XvfbServer::XvfbServer()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        m_errorText = QStringLiteral("Xvfb is not installed");
        return;
    }
    // With -displayfd the server chooses a free display and writes its number once it accepts
    // connections, which spares guessing display numbers and polling.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(program,
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24") });
    if (!m_process.waitForStarted()) {
        m_errorText = m_process.errorString();
        return;
    }
    QByteArray output;
    QDeadlineTimer deadline(kStartLimitMs);
    while (!output.contains('\n') && m_process.state() == QProcess::Running && !deadline.hasExpired()) {
        m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        output += m_process.readAllStandardOutput();
    }
    bool ok = false;
    const int display = output.trimmed().toInt(&ok);
    if (!ok) {
        m_errorText = QStringLiteral("Xvfb did not report a display: ")
            + QString::fromLocal8Bit(m_process.readAllStandardError());
        return;
    }
    m_displayName = QStringLiteral(":%1").arg(display);
}

XvfbServer::~XvfbServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(kStartLimitMs)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}
