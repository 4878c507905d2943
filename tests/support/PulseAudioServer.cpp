/*
 * Runs a pulseaudio daemon with a null sink inside a private folder and steers clients to it
 * through environment variables. start() launches the daemon and polls it with pactl until it
 * answers; becomeDefaultServer() then saves and replaces this process's own PulseAudio variables,
 * and stop() puts them back before ending the daemon. m_process tells these methods whether a
 * daemon has been started. shared() does the starting and the redirecting once for the whole
 * process.
 */
#include "support/PulseAudioServer.h"

#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>

namespace {
// Only guards against a hang; a healthy server answers within a fraction of a second.
constexpr int kPulseSafetyLimitMs = kEventWaitLimitMs;

QString& sharedServerError()
{
    static QString error;
    return error;
}
} // namespace

PulseAudioServer* PulseAudioServer::shared()
{
    // Runs on the first call. A failed start is kept as null, with its reason in
    // sharedServerError(), and is not repeated.
    static std::unique_ptr<PulseAudioServer> server = [] {
        auto candidate = std::make_unique<PulseAudioServer>();
        if (!candidate->start(&sharedServerError()))
            return std::unique_ptr<PulseAudioServer>();
        candidate->becomeDefaultServer();
        return candidate;
    }();
    return server.get();
}

QString PulseAudioServer::sharedStartError()
{
    return sharedServerError();
}

PulseAudioServer::~PulseAudioServer()
{
    stop();
}

bool PulseAudioServer::start(QString* error)
{
    // A second call leaves the running daemon alone. On the failing paths below, the reason is
    // written through `error` unchecked, so callers must pass a valid pointer.
    if (m_process)
        return true;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty()) {
        *error = QStringLiteral("pulseaudio is not installed");
        return false;
    }
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no private folder for the sound server");
        return false;
    }
    const QString socketPath = m_dir.filePath(QStringLiteral("native"));
    // Set before the daemon runs, because the pactl calls below take the address from
    // clientEnvironment(). A folder of /tmp/x gives unix:/tmp/x/native.
    m_serverAddress = QStringLiteral("unix:") + socketPath;

    QFile clientConfig(m_dir.filePath(QStringLiteral("client.conf")));
    // Without autospawn = no, a client that finds no server could start one of its own and hide
    // the failure.
    if (!clientConfig.open(QIODevice::WriteOnly) || clientConfig.write("autospawn = no\n") < 0) {
        *error = QStringLiteral("cannot write the client configuration");
        return false;
    }
    // Closing writes out the buffered text before the daemon or a client reads the file.
    clientConfig.close();

    // Everything the daemon reads or writes lives in the private folder; the bus address points at
    // nothing, so it neither finds the desktop's bus nor starts one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("PULSE_CLIENTCONFIG"), clientConfig.fileName());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")));
    // Inherited values would point the daemon at the desktop's sound server and display.
    environment.remove(QStringLiteral("PULSE_SERVER"));
    environment.remove(QStringLiteral("DISPLAY"));

    // Held locally until it has started, so a failed launch leaves m_process null and start() can
    // be called again.
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    // Standard error stays readable for the error text, while standard output is discarded.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    // The daemon must not outlive a test that crashes.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // -n: no default script, so only the modules named here load.
    process->start(program,
        { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
            QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--realtime=no"),
            QStringLiteral("--high-priority=no"), QStringLiteral("--disable-shm=yes"),
            QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=error"), QStringLiteral("-L"),
            QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socketPath, QStringLiteral("-L"),
            QStringLiteral("module-null-sink sink_name=") + sinkName() });
    if (!process->waitForStarted(kPulseSafetyLimitMs)) {
        *error = QStringLiteral("pulseaudio did not start: ") + process->errorString();
        return false;
    }
    m_process = std::move(process);

    QString lastError;
    const QDeadlineTimer deadline(kPulseSafetyLimitMs);
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running) {
            *error = QStringLiteral("pulseaudio ended: ") + QString::fromLocal8Bit(m_process->readAllStandardError());
            m_process.reset();
            return false;
        }
        // The socket file can exist before the server is ready to talk, so a pactl request has to
        // succeed as well. Checking for the file first saves launching pactl when it could not
        // connect.
        if (QFile::exists(socketPath) && pactl({ QStringLiteral("info") }, &lastError))
            return true;
        QThread::msleep(20);
    }
    *error = QStringLiteral("pulseaudio did not answer: ") + lastError;
    // The daemon may still be running without answering; ending it also clears m_process for
    // another try.
    stop();
    return false;
}

void PulseAudioServer::stop()
{
    // Comes before the early return, so the variables are put back even when there is no daemon.
    // With nothing saved it does nothing.
    restoreEnvironment();
    if (!m_process)
        return;
    m_process->terminate();
    // A polite end first; a daemon that ignores it for the whole limit is killed, then waited for
    // before the QProcess goes.
    if (!m_process->waitForFinished(kPulseSafetyLimitMs)) {
        m_process->kill();
        m_process->waitForFinished(kPulseSafetyLimitMs);
    }
    m_process.reset();
}

// Starts from the process's current environment. The sink and source choices are taken out because
// they may name devices this server does not have; clients then use its defaults.
QProcessEnvironment PulseAudioServer::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), m_serverAddress);
    environment.insert(QStringLiteral("PULSE_CLIENTCONFIG"), m_dir.filePath(QStringLiteral("client.conf")));
    environment.remove(QStringLiteral("PULSE_SINK"));
    environment.remove(QStringLiteral("PULSE_SOURCE"));
    return environment;
}

void PulseAudioServer::becomeDefaultServer()
{
    // A second call would save the replaced values as if they were the originals, and restoring
    // would then bring back the wrong ones.
    if (!m_process || !m_savedEnvironment.empty())
        return;
    const QProcessEnvironment client = clientEnvironment();
    for (const char* name : { "PULSE_SERVER", "PULSE_CLIENTCONFIG", "PULSE_SINK", "PULSE_SOURCE" }) {
        // Whether the variable was set is kept beside its value, since qgetenv() gives an empty
        // result for both an unset and an empty variable.
        m_savedEnvironment.push_back({ name, qEnvironmentVariableIsSet(name), qgetenv(name) });
        const QString value = client.value(QString::fromLatin1(name));
        // PULSE_SINK and PULSE_SOURCE, removed by clientEnvironment(), come out empty here and are
        // unset.
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
}

void PulseAudioServer::restoreEnvironment()
{
    for (const SavedVariable& variable : m_savedEnvironment) {
        if (variable.wasSet)
            qputenv(variable.name, variable.value);
        else
            qunsetenv(variable.name);
    }
    // An empty list marks the environment as untouched, so becomeDefaultServer() can work again.
    m_savedEnvironment.clear();
}

// Returns pactl's standard output, which may be empty on success; nullopt alone means failure.
// `error` may be null here.
std::optional<QByteArray> PulseAudioServer::pactl(const QStringList& arguments, QString* error) const
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.start(QStringLiteral("pactl"), arguments);
    // Also false when pactl could not be started, in which case errorString() gives the cause.
    if (!process.waitForFinished(kPulseSafetyLimitMs)) {
        if (error)
            *error = QStringLiteral("pactl did not finish: ") + process.errorString();
        process.kill();
        // Lets the killed process end before the local QProcess is destroyed.
        process.waitForFinished();
        return std::nullopt;
    }
    // The exit code means nothing after a crash, so the exit status is checked first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("pactl %1 failed: %2")
                         .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAllStandardError()));
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}
