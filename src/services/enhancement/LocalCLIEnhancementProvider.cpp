#include "services/enhancement/LocalCLIEnhancementProvider.h"

#include "core/Clock.h"
#include "core/TextMetrics.h"
#include "platform/UserDefaults.h"
#include "services/enhancement/EnhancementOutputSanitizer.h"
#include "services/network/ServerText.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <cerrno>
#include <coroutine>
#include <csignal>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace {

QString decodedUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// The tool and whatever it starts share one process group, so the time-out ends them all. Before
// the child has made its group (just after the fork) the signal goes to the child itself.
void signalGroup(pid_t leader, int signal)
{
    if (leader <= 0)
        return;
    if (::kill(-leader, signal) != 0 && errno == ESRCH)
        ::kill(leader, signal);
}

// Whether anything of the group still runs. Once the group is empty its id may be handed out again,
// so it is never signalled after that.
bool groupIsAlive(pid_t leader)
{
    return leader > 0 && (::kill(-leader, 0) == 0 || errno == EPERM);
}

// Error text beyond this is read and dropped, so that a tool printing progress without end cannot
// fill the program's memory; only its start is ever shown.
constexpr qsizetype kMaxStandardError = 1024 * 1024;

// Resumes the awaiting coroutine once the process is no longer running: it exited, crashed, or
// never started. Resumed from the event loop, after QProcess has finished its own bookkeeping.
struct ProcessEnd
{
    QProcess* process;

    bool await_ready() const noexcept { return process->state() == QProcess::NotRunning; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(
            process, &QProcess::stateChanged, process,
            [handle, connection](QProcess::ProcessState state) {
                if (state != QProcess::NotRunning)
                    return;
                QObject::disconnect(*connection);
                handle.resume();
            },
            Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }
};

Error providerError(LocalCLIEnhancementProvider::ErrorCase kind, int status = 0, const QString& standardError = {})
{
    return Error(LocalCLIEnhancementProvider::description(kind, status, standardError), static_cast<int>(kind));
}

} // namespace

// What one run left behind once the process has ended.
struct LocalCLIEnhancementProvider::RunOutcome
{
    pid_t leader = 0;
    bool timedOut = false;
    bool outputTooLarge = false;
    QByteArray standardOutput;
    QByteArray standardError;
    TimerHandle deadline;
    TimerHandle kill;

    void keepStandardError(const QByteArray& bytes)
    {
        const qsizetype room = kMaxStandardError - standardError.size();
        if (room > 0)
            standardError += bytes.left(room);
    }
};

LocalCLIEnhancementProvider::LocalCLIEnhancementProvider(Clock& clock, Options options, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_options(std::move(options))
    , m_modelName(m_options.modelName.isEmpty() ? defaultModelName : m_options.modelName)
{ }

LocalCLIEnhancementProvider::~LocalCLIEnhancementProvider()
{
    // A run still going when the provider goes (the program ends) is ended with it, not left behind.
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        if (process->state() == QProcess::NotRunning)
            continue;
        signalGroup(static_cast<pid_t>(process->processId()), SIGKILL);
        process->waitForFinished(1000);
    }
}

QString LocalCLIEnhancementProvider::description(ErrorCase kind, int exitStatus, const QString& standardError)
{
    switch (kind) {
    case ErrorCase::processFailed:
        if (!standardError.isEmpty())
            return QStringLiteral("Ollama failed: ") + standardError;
        return QStringLiteral("Ollama exited with status %1.").arg(exitStatus);
    case ErrorCase::unavailable:
        return QStringLiteral("Ollama is not installed. Install it to use local enhancement.");
    case ErrorCase::emptyOutput:
        return QStringLiteral("Ollama returned no enhancement text.");
    case ErrorCase::timedOut:
        return QStringLiteral("Ollama enhancement timed out after 30 seconds.");
    case ErrorCase::launchFailed:
        return standardError;
    case ErrorCase::outputTooLarge:
        return QStringLiteral("Ollama wrote more than %1 MiB of output; it was stopped.")
            .arg(maxOutputBytes / (1024 * 1024));
    }
    return QString();
}

bool LocalCLIEnhancementProvider::storedStripSetting(const UserDefaults& defaults)
{
    const QJsonValue stored = defaults.value(QStringLiteral("stripEnhancementWrappers"));
    return stored.isBool() ? stored.toBool() : true;
}

QByteArray LocalCLIEnhancementProvider::toolInput(const QString& text, const QString& prompt)
{
    return (prompt + QStringLiteral("\n\n<DICTATION>\n") + text + QStringLiteral("\n</DICTATION>\n")
        + QStringLiteral("Return only the polished text."))
        .toUtf8();
}

QCoro::Task<Expected<QString>> LocalCLIEnhancementProvider::polish(QString text, QString prompt)
{
    if (!m_detectedPath)
        co_return unexpected(providerError(ErrorCase::unavailable));
    co_return co_await runCommand(*m_detectedPath, m_modelName, toolInput(text, prompt));
}

QCoro::Task<Expected<QString>> LocalCLIEnhancementProvider::runCommand(
    QString path, QString modelName, QByteArray input)
{
    auto* process = new QProcess(this);
    const QPointer<QProcess> guard(process);
    process->setProgram(path);
    process->setArguments({ QStringLiteral("run"), modelName });
    process->setChildProcessModifier([] { ::setpgid(0, 0); });

    auto outcome = std::make_shared<RunOutcome>();
    // Both channels are drained as the tool writes, so a long reply or much progress text never
    // stalls it on a full pipe.
    connect(process, &QProcess::readyReadStandardError, process,
        [process, outcome] { outcome->keepStandardError(process->readAllStandardError()); });
    connect(process, &QProcess::readyReadStandardOutput, process, [process, outcome] {
        if (outcome->outputTooLarge) {
            process->readAllStandardOutput();
            return;
        }
        outcome->standardOutput += process->readAllStandardOutput();
        if (outcome->standardOutput.size() > maxOutputBytes) {
            // No reply is that long: the tool and what it started go at once, and the output with them.
            outcome->outputTooLarge = true;
            outcome->standardOutput.clear();
            outcome->standardOutput.squeeze();
            signalGroup(outcome->leader, SIGKILL);
        }
    });

    process->start(QIODevice::ReadWrite);
    outcome->leader = static_cast<pid_t>(process->processId());

    // The limit counts from the launch and covers the whole run, the input included.
    QPointer<Clock> clock(&m_clock);
    outcome->deadline = m_clock.callAfter(timeoutMs, process, [process, outcome, clock] {
        if (process->state() == QProcess::NotRunning)
            return;
        outcome->timedOut = true;
        signalGroup(outcome->leader, SIGTERM);
        // A tool that ignores the request goes with the kill.
        if (clock) {
            outcome->kill = clock->callAfter(killGraceMs, nullptr, [outcome] {
                if (groupIsAlive(outcome->leader))
                    signalGroup(outcome->leader, SIGKILL);
            });
        }
    });

    // Written as the pipe takes it, by the event loop: a tool that does not read holds up nothing.
    process->write(input);
    process->closeWriteChannel();

    co_await ProcessEnd { process };
    if (!guard)
        co_return unexpected(providerError(ErrorCase::timedOut));
    process->deleteLater();
    outcome->deadline.cancel();
    // Children the tool left running are still ended at the grace's end; the tool alone needs none.
    if (!groupIsAlive(outcome->leader))
        outcome->kill.cancel();

    if (outcome->outputTooLarge)
        co_return unexpected(providerError(ErrorCase::outputTooLarge));
    if (outcome->timedOut)
        co_return unexpected(providerError(ErrorCase::timedOut));
    if (process->error() == QProcess::FailedToStart)
        co_return unexpected(providerError(ErrorCase::launchFailed, 0, process->errorString()));

    outcome->keepStandardError(process->readAllStandardError());
    outcome->standardOutput += process->readAllStandardOutput();
    if (outcome->standardOutput.size() > maxOutputBytes)
        co_return unexpected(providerError(ErrorCase::outputTooLarge));
    const QString output = decodedUtf8(outcome->standardOutput);
    const int status = process->exitCode();
    if (process->exitStatus() != QProcess::NormalExit || status != 0) {
        co_return unexpected(providerError(
            ErrorCase::processFailed, status, ServerText::plainExcerpt(decodedUtf8(outcome->standardError))));
    }

    const QString trimmed = TextMetrics::trimmed(output);
    if (trimmed.isEmpty())
        co_return unexpected(providerError(ErrorCase::emptyOutput));
    const bool strip = m_options.stripsWrappers ? m_options.stripsWrappers() : true;
    const QString sanitized = TextMetrics::trimmed(sanitizeEnhancementOutput(trimmed, strip));
    if (sanitized.isEmpty())
        co_return unexpected(providerError(ErrorCase::emptyOutput));
    co_return sanitized;
}

QCoro::Task<> LocalCLIEnhancementProvider::resolveExecutablePath()
{
    if (m_options.explicitPath) {
        m_detectedPath = m_options.explicitPath;
        co_return;
    }
    const QString home = m_options.homeDirectory.value_or(QDir::homePath());
    const QString pathVariable = m_options.pathVariable.value_or(qEnvironmentVariable("PATH"));
    m_detectedPath = findExecutable(home, pathVariable);
}

void LocalCLIEnhancementProvider::updateModelName(const QString& name)
{
    m_modelName = TextMetrics::trimmed(name).isEmpty() ? defaultModelName : name;
}

QStringList LocalCLIEnhancementProvider::candidatePaths(const QString& homeDirectory, const QString& pathVariable)
{
    QStringList candidates { QStringLiteral("/opt/homebrew/bin/ollama"), QStringLiteral("/usr/local/bin/ollama"),
        homeDirectory + QStringLiteral("/.local/bin/ollama"),
        QStringLiteral("/Applications/Ollama.app/Contents/Resources/ollama") };
    for (const QString& entry : pathVariable.split(u':', Qt::SkipEmptyParts)) {
        if (entry.startsWith(u'/'))
            candidates.append(entry + QStringLiteral("/ollama"));
    }
    candidates.removeDuplicates();
    return candidates;
}

std::optional<QString> LocalCLIEnhancementProvider::findExecutable(
    const QString& homeDirectory, const QString& pathVariable)
{
    for (const QString& candidate : candidatePaths(homeDirectory, pathVariable)) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable())
            return candidate;
    }
    return std::nullopt;
}
