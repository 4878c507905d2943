/*
 * Runs gnome-keyring-daemon as a child process on the private session bus and drives it over
 * D-Bus. The shared instance is made on first use: it prepares the folders, starts the daemon,
 * hands it the password and waits for its service name before switching the process to that bus.
 * Locking, unlocking and counting items are blocking calls over a probe connection, so they need a
 * started daemon, while pausing and resuming signal the process directly. One password constant
 * serves the first unlock and the later ones.
 */
#include "support/SecretServiceDaemon.h"

#include "support/PrivateSessionBus.h"
#include "support/WaitUntil.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QStandardPaths>
#include <csignal>
#include <sys/types.h>

namespace {
constexpr int kSafetyLimitMs = kEventWaitLimitMs;
const QByteArray kPassword = "sayloren-test-keyring";
const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString kLoginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

QString& lastError()
{
    // Kept apart from the daemon object, so the reason is still there after a failed candidate was
    // destroyed.
    static QString error;
    return error;
}

QDBusConnection probe(PrivateSessionBus* bus)
{
    return bus->connect(QStringLiteral("secret-service-probe"));
}
} // namespace

SecretServiceDaemon* SecretServiceDaemon::shared()
{
    // The initializer runs once per process, so a failure is kept as well: later calls return null
    // without another attempt. On success the static owner stops the daemon when the process
    // exits.
    static std::unique_ptr<SecretServiceDaemon> daemon = [] {
        // std::make_unique cannot reach the private constructor, hence the plain new.
        std::unique_ptr<SecretServiceDaemon> candidate(new SecretServiceDaemon);
        if (!candidate->start(lastError()))
            candidate.reset();
        return candidate;
    }();
    return daemon.get();
}

QString SecretServiceDaemon::startError()
{
    return lastError();
}

QProcessEnvironment SecretServiceDaemon::environment() const
{
    // Starts empty and not from the system's environment, so the daemon sees these six variables
    // and nothing else of the desktop the tests run on.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    return env;
}

bool SecretServiceDaemon::start(QString& error)
{
    m_bus = PrivateSessionBus::shared();
    if (!m_bus) {
        error = QStringLiteral("no private D-Bus session: ") + PrivateSessionBus::startError();
        return false;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (program.isEmpty()) {
        error = QStringLiteral("gnome-keyring-daemon is not installed");
        return false;
    }
    QDir home(m_home.path());
    home.mkpath(QStringLiteral("data"));
    home.mkpath(QStringLiteral("config"));
    home.mkpath(QStringLiteral("run"));
    // The XDG base directory specification wants the runtime folder to be accessible to its owner
    // only (mode 0700).
    QFile::setPermissions(m_home.filePath(QStringLiteral("run")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    m_daemon.setProgram(program);
    m_daemon.setArguments(
        { QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
    m_daemon.setProcessEnvironment(environment());
    m_daemon.start();
    if (!m_daemon.waitForStarted(kSafetyLimitMs)) {
        error = QStringLiteral("gnome-keyring-daemon did not start: ") + m_daemon.errorString();
        return false;
    }
    // With --unlock the daemon reads the password from standard input until the end of the input.
    // The channel must therefore be closed; QProcess does that once the pending bytes are written.
    m_daemon.write(kPassword);
    m_daemon.closeWriteChannel();

    QDBusConnection connection = probe(m_bus);
    // A daemon that exits early also ends the wait, so the failure is reported at once and not
    // after the whole limit. A true result can thus mean either case, which is why the state is
    // checked again below.
    const bool registered = waitUntil([&] {
        return m_daemon.state() != QProcess::Running || connection.interface()->isServiceRegistered(kSecrets).value();
    });
    if (!registered || m_daemon.state() != QProcess::Running) {
        error = QStringLiteral("gnome-keyring-daemon did not offer the Secret Service: ")
            + QString::fromUtf8(m_daemon.readAllStandardError());
        return false;
    }
    // Comes last, so that no failed start gets this far.
    m_bus->becomeSessionBus();
    return true;
}

SecretServiceDaemon::~SecretServiceDaemon()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        // A paused daemon does not act on SIGTERM while it is stopped. The wait then runs out and
        // kill() ends it, since SIGKILL works on stopped processes too.
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(kSafetyLimitMs))
            m_daemon.kill();
        m_daemon.waitForFinished(kSafetyLimitMs);
    }
}

bool SecretServiceDaemon::lock()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kSecrets, kSecretsPath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    call << QVariant::fromValue(QList<QDBusObjectPath> { QDBusObjectPath(kLoginCollection) });
    // While the daemon is paused no answer comes, so the call blocks for the whole limit and then
    // yields an error message, which makes the result false.
    const QDBusMessage reply = probe(m_bus).call(call, QDBus::Block, kSafetyLimitMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool SecretServiceDaemon::unlock()
{
    // gnome-keyring's own interface takes the password directly, so no prompt is needed. The secret
    // travels in a "plain" session, which is fine on a private bus.
    QDBusConnection connection = probe(m_bus);
    QDBusMessage open = QDBusMessage::createMethodCall(
        kSecrets, kSecretsPath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
    // The second argument must travel as a D-Bus variant; without the QDBusVariant wrapper it
    // would be sent as a plain string and not fit the method's signature.
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = connection.call(open, QDBus::Block, kSafetyLimitMs);
    // The reply carries the algorithm's output and then the session's path; checking for two
    // arguments keeps at(1) within range.
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
        return false;
    const QDBusObjectPath session = qdbus_cast<QDBusObjectPath>(opened.arguments().at(1));

    // A Secret Service secret is the structure (oayays): session, parameters, value, content type.
    // The order of the insertions makes that signature, so it must not change.
    QDBusArgument secret;
    secret.beginStructure();
    secret << session << QByteArray() << kPassword << QStringLiteral("text/plain");
    secret.endStructure();
    QDBusMessage unlock = QDBusMessage::createMethodCall(kSecrets, kSecretsPath,
        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"));
    unlock << QVariant::fromValue(QDBusObjectPath(kLoginCollection)) << QVariant::fromValue(secret);
    const QDBusMessage reply = connection.call(unlock, QDBus::Block, kSafetyLimitMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

int SecretServiceDaemon::itemCount(const QString& service, const QString& account)
{
    // QtDBus can only marshal a map type that has been registered; registering it again on later
    // calls does no harm.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage call = QDBusMessage::createMethodCall(
        kSecrets, kSecretsPath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // The attributes QtKeychain gives its items.
    call << QVariant::fromValue(
        QMap<QString, QString> { { QStringLiteral("server"), service }, { QStringLiteral("user"), account } });
    const QDBusMessage reply = probe(m_bus).call(call, QDBus::Block, kSafetyLimitMs);
    // -1 sets a failed search apart from 0, a search that found nothing.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return -1;
    int count = 0;
    // SearchItems returns unlocked and locked items as two lists. Adding them keeps the count
    // independent of the lock: 1 unlocked and 2 locked give 3.
    for (const QVariant& list : reply.arguments())
        count += qdbus_cast<QList<QDBusObjectPath>>(list).size();
    return count;
}

bool SecretServiceDaemon::pause()
{
    // The state is checked first because processId() is 0 when nothing runs, and kill() with 0
    // would signal the test's own process group.
    return m_daemon.state() == QProcess::Running && ::kill(pid_t(m_daemon.processId()), SIGSTOP) == 0;
}

bool SecretServiceDaemon::resume()
{
    return m_daemon.state() == QProcess::Running && ::kill(pid_t(m_daemon.processId()), SIGCONT) == 0;
}
