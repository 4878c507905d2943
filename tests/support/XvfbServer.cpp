#include "support/XvfbServer.h"

#include "support/WaitUntil.h"

#include <QFile>
#include <QRandomGenerator>
#include <X11/Xlib.h>
#include <array>
#include <csignal>
#include <sys/prctl.h>

namespace {
// Long enough for a loaded machine; a healthy server answers in well under a second.
constexpr int kStartTimeoutMs = kEventWaitLimitMs;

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
    const QString requested = QStringLiteral(":%1").arg(number);
    const QString authFile = m_dir.filePath(QStringLiteral("Xauthority"));
    QFile::remove(authFile);

    std::array<quint32, 4> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray cookie(reinterpret_cast<const char*>(words.data()), int(sizeof(words)));
    QProcess xauth;
    xauth.start(QStringLiteral("xauth"),
        { QStringLiteral("-q"), QStringLiteral("-f"), authFile, QStringLiteral("add"), requested, QStringLiteral("."),
            QString::fromLatin1(cookie.toHex()) });
    if (!xauth.waitForFinished(kStartTimeoutMs) || xauth.exitCode() != 0) {
        *error = QStringLiteral("xauth failed: ") + QString::fromLocal8Bit(xauth.readAllStandardError());
        return false;
    }

    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // A test that crashes would otherwise leave the server running, holding its display number.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // -displayfd 1: the server writes its display number to our pipe once it accepts connections.
    // -noreset: without it the server resets when its last client leaves (our probe), and a client
    // connecting during that reset is refused.
    // A common desktop screen: the status menu with its card stands whole on it, as it does for a user.
    process->start(QStringLiteral("Xvfb"),
        { requested, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
            QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-auth"),
            authFile, QStringLiteral("-displayfd"), QStringLiteral("1") });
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
                     .arg(requested, QString::fromLocal8Bit(process->readAllStandardError()));
        process->kill();
        process->waitForFinished();
        return false;
    }

    // With -displayfd the server moves on to the next free number when the one asked for is taken
    // meanwhile; it loads every cookie of its auth file whatever the number, so the client only
    // needs an entry under the number it announced.
    bool numberOk = false;
    const int announcedNumber = announced.trimmed().toInt(&numberOk);
    if (!numberOk) {
        *error = QStringLiteral("Xvfb announced no display number: ") + QString::fromLatin1(announced);
        process->kill();
        process->waitForFinished();
        return false;
    }
    if (announcedNumber != number) {
        const QString actual = QStringLiteral(":%1").arg(announcedNumber);
        QProcess addEntry;
        addEntry.start(QStringLiteral("xauth"),
            { QStringLiteral("-q"), QStringLiteral("-f"), authFile, QStringLiteral("add"), actual, QStringLiteral("."),
                QString::fromLatin1(cookie.toHex()) });
        if (!addEntry.waitForFinished(kStartTimeoutMs) || addEntry.exitCode() != 0) {
            *error = QStringLiteral("xauth failed for ") + actual;
            process->kill();
            process->waitForFinished();
            return false;
        }
    }
    const QString display = QStringLiteral(":%1").arg(announcedNumber);

    m_savedEnvironment.clear();
    for (const char* name : { "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE" })
        m_savedEnvironment.push_back({ name, qEnvironmentVariableIsSet(name), qgetenv(name) });
    m_displayName = display.toLatin1();
    qputenv("DISPLAY", m_displayName);
    qputenv("XAUTHORITY", QFile::encodeName(authFile));
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_SESSION_TYPE", "x11");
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

bool XvfbServer::startAgain(QString* error)
{
    if (m_process)
        return true;
    bool ok = false;
    const int number = m_displayName.mid(1).toInt(&ok);
    if (!ok) {
        *error = QStringLiteral("no earlier display");
        return false;
    }
    if (!tryDisplay(number, error))
        return false;
    if (m_displayName != QStringLiteral(":%1").arg(number).toLatin1()) {
        *error = QStringLiteral("display :%1 was taken meanwhile").arg(number);
        stop();
        return false;
    }
    return true;
}

void XvfbServer::restoreEnvironment()
{
    for (const SavedVariable& variable : m_savedEnvironment) {
        if (variable.wasSet)
            qputenv(variable.name, variable.value);
        else
            qunsetenv(variable.name);
    }
    m_savedEnvironment.clear();
}
