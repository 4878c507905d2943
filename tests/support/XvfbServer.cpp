#include "support/XvfbServer.h"

#include <QFile>
#include <QRandomGenerator>
#include <X11/Xlib.h>
#include <array>

namespace {
// Long enough for a loaded machine; a healthy server answers in well under a second.
constexpr int kStartTimeoutMs = 20000;

bool displayInUse(int number)
{
    return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
        || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number));
}
} // namespace

XvfbServer::~XvfbServer()
{
    stop();
}

bool XvfbServer::start(QString* error)
{
    if (m_process)
        return true;
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // Parallel test runs race for numbers; start at a random one and move on when one is taken.
    const int first = 100 + int(QRandomGenerator::global()->bounded(800));
    for (int attempt = 0; attempt < 40; ++attempt) {
        const int number = first + attempt;
        if (displayInUse(number))
            continue;
        if (tryDisplay(number, error))
            return true;
    }
    if (error->isEmpty())
        *error = QStringLiteral("no free display number");
    return false;
}

bool XvfbServer::tryDisplay(int number, QString* error)
{
    const QString display = QStringLiteral(":%1").arg(number);
    const QString authFile = m_dir.filePath(QStringLiteral("Xauthority"));
    QFile::remove(authFile);

    std::array<quint32, 4> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray cookie(reinterpret_cast<const char*>(words.data()), int(sizeof(words)));
    QProcess xauth;
    xauth.start(QStringLiteral("xauth"),
        { QStringLiteral("-q"), QStringLiteral("-f"), authFile, QStringLiteral("add"), display, QStringLiteral("."),
            QString::fromLatin1(cookie.toHex()) });
    if (!xauth.waitForFinished(kStartTimeoutMs) || xauth.exitCode() != 0) {
        *error = QStringLiteral("xauth failed: ") + QString::fromLocal8Bit(xauth.readAllStandardError());
        return false;
    }

    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd 1: the server writes its display number to our pipe once it accepts connections.
    process->start(QStringLiteral("Xvfb"),
        { display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24"),
            QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            // Without it the server resets whenever its last client leaves (our probe below), and a
            // connection made during the reset is refused.
            QStringLiteral("-noreset"), QStringLiteral("-auth"), authFile, QStringLiteral("-displayfd"),
            QStringLiteral("1") });
    if (!process->waitForStarted(kStartTimeoutMs)) {
        *error = QStringLiteral("Xvfb did not start: ") + process->errorString();
        return false;
    }
    QByteArray announced;
    while (!announced.contains('\n')) {
        if (!process->waitForReadyRead(kStartTimeoutMs))
            break;
        announced += process->readAllStandardOutput();
    }
    if (!announced.contains('\n')) {
        // Most often the number was taken between our check and the server's.
        *error = QStringLiteral("Xvfb on %1 did not come up: %2")
                     .arg(display, QString::fromLocal8Bit(process->readAllStandardError()));
        process->kill();
        process->waitForFinished();
        return false;
    }

    m_hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
    m_savedDisplay = qgetenv("DISPLAY");
    m_hadXauthority = qEnvironmentVariableIsSet("XAUTHORITY");
    m_savedXauthority = qgetenv("XAUTHORITY");
    m_displayName = display.toLatin1();
    qputenv("DISPLAY", m_displayName);
    qputenv("XAUTHORITY", QFile::encodeName(authFile));
    m_process = std::move(process);

    // The announcement means the listener is up; make sure our cookie is accepted too.
    Display* probe = XOpenDisplay(m_displayName.constData());
    if (!probe) {
        *error = QStringLiteral("Xvfb on %1 refused a connection").arg(display);
        stop();
        return false;
    }
    XCloseDisplay(probe);
    return true;
}

void XvfbServer::stop()
{
    if (!m_process)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(kStartTimeoutMs)) {
        m_process->kill();
        m_process->waitForFinished();
    }
    m_process.reset();
    restoreEnvironment();
}

void XvfbServer::restoreEnvironment()
{
    if (m_hadDisplay)
        qputenv("DISPLAY", m_savedDisplay);
    else
        qunsetenv("DISPLAY");
    if (m_hadXauthority)
        qputenv("XAUTHORITY", m_savedXauthority);
    else
        qunsetenv("XAUTHORITY");
}
