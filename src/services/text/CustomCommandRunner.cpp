#include "services/text/CustomCommandRunner.h"

#include "core/Clock.h"
#include "core/TextMetrics.h"
#include "platform/SystemLog.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <cerrno>
#include <csignal>
#include <memory>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

QString decodedUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// The shell and whatever it starts share one process group, so the time-out ends them all.
void signalGroup(pid_t leader, int signal)
{
    if (leader > 0)
        ::kill(-leader, signal);
}

// Whether anything of the group still runs. Once the group is empty its id may be handed out again,
// so it is never signalled after that.
bool groupIsAlive(pid_t leader)
{
    return leader > 0 && (::kill(-leader, 0) == 0 || errno == EPERM);
}

// A hook may write to standard error without end until its time-out; beyond this much, what it
// writes is read and dropped, so that it cannot fill the program's memory.
constexpr qsizetype kMaxStandardError = 1024 * 1024;

// `bytes` cut to at most `limit`, without a UTF-8 sequence left incomplete at the end.
QByteArray utf8Prefix(const QByteArray& bytes, qsizetype limit)
{
    QByteArray prefix = bytes.left(limit);
    // The last sequence starts at the last byte that is not a continuation byte (10xxxxxx).
    qsizetype start = prefix.size() - 1;
    while (start > 0 && prefix.size() - start < 4 && (static_cast<unsigned char>(prefix[start]) & 0xC0) == 0x80)
        --start;
    if (start < 0)
        return prefix;
    const auto lead = static_cast<unsigned char>(prefix[start]);
    const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (prefix.size() - start < length)
        prefix.truncate(start);
    return prefix;
}

// One hook's run: its group, its pending time-out, whether the time-out has asked it to end, and
// what it wrote to standard error so far.
struct Run
{
    pid_t leader = 0;
    TimerHandle timeout;
    bool timedOut = false;
    QByteArray standardError;
    // Once the limit is reached nothing more is kept, even where a cut character left room.
    bool standardErrorFull = false;

    void keepStandardError(const QByteArray& bytes)
    {
        if (standardErrorFull || bytes.isEmpty())
            return;
        standardError += bytes;
        standardErrorFull = standardError.size() >= kMaxStandardError;
        if (standardErrorFull)
            standardError = utf8Prefix(standardError, kMaxStandardError);
    }
};

// Linux refuses to start a program with any one environment entry longer than this (MAX_ARG_STRLEN,
// 32 pages of 4 KiB), "NAME=" and the closing NUL included.
constexpr qsizetype kMaxEnvironmentEntry = 32 * 4096;

bool isRunnableShell(const QString& path)
{
    const QFileInfo file(path);
    return file.isAbsolute() && file.isFile() && file.isExecutable();
}

} // namespace

CustomCommandRunner::ShellInvocation CustomCommandRunner::shellInvocation(
    const QString& command, const QString& accountShell, const QString& environmentShell)
{
    QString shell = !accountShell.isEmpty() ? accountShell : environmentShell;
    if (!isRunnableShell(shell))
        shell = QStringLiteral("/bin/sh");
    const QString name = QFileInfo(shell).fileName();
    if (name == QLatin1String("csh") || name == QLatin1String("tcsh"))
        return { shell, { QStringLiteral("-c"), command } };
    return { shell, { QStringLiteral("-l"), QStringLiteral("-c"), command } };
}

QString CustomCommandRunner::accountShell()
{
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_shell ? QString::fromLocal8Bit(entry->pw_shell) : QString();
}

QProcess* CustomCommandRunner::run(
    const QString& command, const QString& transcript, double timeoutSeconds, Completion completion, Clock* clock)
{
    const QString trimmedCommand = TextMetrics::trimmed(command);
    if (trimmedCommand.isEmpty())
        return nullptr;
    Clock& timer = clock ? *clock : Clock::shared();

    auto* process = new QProcess();
    // The command line is the user's stored command alone; the transcript goes in through stdin and
    // the environment.
    const ShellInvocation shell = shellInvocation(trimmedCommand, accountShell(), qEnvironmentVariable("SHELL"));
    process->setProgram(shell.program);
    process->setArguments(shell.arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QByteArray transcriptBytes = transcript.toUtf8();
    if (transcriptVariable.size() + 1 + transcriptBytes.size() + 1 <= kMaxEnvironmentEntry) {
        environment.insert(transcriptVariable, transcript);
    } else {
        // In the environment the hook could not start at all; standard input still carries it whole.
        environment.remove(transcriptVariable);
        qCWarning(hookLog(), "Transcript too long for %s; the hook gets it on standard input only",
            qUtf8Printable(transcriptVariable));
    }
    environment.insert(hookVariable, hookName);
    process->setProcessEnvironment(environment);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setChildProcessModifier([] { ::setpgid(0, 0); });

    auto run = std::make_shared<Run>();
    QObject::connect(
        process, &QProcess::finished, process, [process, completion, run](int exitCode, QProcess::ExitStatus) {
            Result result;
            result.exitCode = exitCode;
            result.timedOut = run->timedOut;
            run->keepStandardError(process->readAllStandardError());
            result.standardError = decodedUtf8(run->standardError);
            process->deleteLater();
            // Children the shell left running in the background are still ended at the time-out; with
            // nothing left there is nothing to wait for.
            if (!groupIsAlive(run->leader))
                run->timeout.cancel();
            if (completion)
                completion(result);
        });
    // Drained as it comes, so that a hook writing much there never stalls on a full pipe.
    QObject::connect(process, &QProcess::readyReadStandardError, process,
        [process, run] { run->keepStandardError(process->readAllStandardError()); });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, run](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qCWarning(hookLog(), "Hook command could not start: %s", qUtf8Printable(process->errorString()));
        run->timeout.cancel();
        process->deleteLater();
    });

    // Started without waiting: the shell's start is reported through the event loop, and the
    // transcript waits in the write buffer until the pipe is open.
    process->start();
    if (process->state() == QProcess::NotRunning)
        return nullptr; // could not start; already logged and on its way out
    run->leader = static_cast<pid_t>(process->processId());

    // Armed before the transcript goes out, so that a hook that never reads it is still ended.
    QPointer<Clock> timerRef(&timer);
    const auto timeoutMs = static_cast<Clock::Milliseconds>(timeoutSeconds * 1000.0);
    run->timeout = timer.callAfter(timeoutMs, nullptr, [run, timerRef] {
        // The whole group is ended whether the shell still runs or has already left its children.
        if (!groupIsAlive(run->leader))
            return;
        qCWarning(hookLog(), "Hook command timed out; ending it");
        run->timedOut = true;
        signalGroup(run->leader, SIGTERM);
        // Children that ignore the request go with the kill.
        if (timerRef) {
            timerRef->callAfter(killGraceMs, nullptr, [run] {
                if (groupIsAlive(run->leader))
                    signalGroup(run->leader, SIGKILL);
            });
        }
    });

    // Written as the pipe takes it, by the event loop: a hook that does not read holds up nothing.
    process->write(transcriptBytes);
    process->closeWriteChannel();
    return process;
}
