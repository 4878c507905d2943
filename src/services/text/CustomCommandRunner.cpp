#include "services/text/CustomCommandRunner.h"

#include "core/Clock.h"
#include "core/TextMetrics.h"
#include "platform/SystemLog.h"

#include <QPointer>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QLoggingCategory& hookLog()
{
    return SystemLog::channel(QStringLiteral("com.sayloren.Sayloren"), QStringLiteral("CustomCommandRunner"));
}

QString decodedUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// The shell and whatever it starts share one process group, so the time-out ends them all.
void signalGroup(qint64 leader, int signal)
{
    if (leader > 0)
        ::kill(-static_cast<pid_t>(leader), signal);
}

} // namespace

QProcess* CustomCommandRunner::run(
    const QString& command, const QString& transcript, double timeoutSeconds, Completion completion, Clock* clock)
{
    const QString trimmedCommand = TextMetrics::trimmed(command);
    if (trimmedCommand.isEmpty())
        return nullptr;
    Clock& timer = clock ? *clock : Clock::shared();

    auto* process = new QProcess();
    process->setProgram(QStringLiteral("/bin/sh"));
    // The command line is the user's stored command alone; the transcript goes in through stdin and
    // the environment.
    process->setArguments({ QStringLiteral("-c"), trimmedCommand });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(transcriptVariable, transcript);
    environment.insert(hookVariable, hookName);
    process->setProcessEnvironment(environment);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setChildProcessModifier([] { ::setpgid(0, 0); });

    QObject::connect(
        process, &QProcess::finished, process, [process, completion](int exitCode, QProcess::ExitStatus status) {
            Result result;
            result.exitCode = exitCode;
            result.timedOut = status == QProcess::CrashExit;
            result.standardError = decodedUtf8(process->readAllStandardError());
            process->deleteLater();
            if (completion)
                completion(result);
        });

    process->start();
    if (!process->waitForStarted()) {
        qCWarning(hookLog(), "Hook command could not start: %s", qUtf8Printable(process->errorString()));
        delete process;
        return nullptr;
    }

    // Written through the event loop, so a hook that does not read its input never blocks the caller.
    process->write(transcript.toUtf8());
    process->closeWriteChannel();

    const qint64 leader = process->processId();
    QPointer<QProcess> running(process);
    QPointer<Clock> timerRef(&timer);
    const auto timeoutMs = static_cast<Clock::Milliseconds>(timeoutSeconds * 1000.0);
    timer.callAfter(timeoutMs, nullptr, [running, leader, timerRef] {
        if (!running || running->state() == QProcess::NotRunning)
            return;
        qCWarning(hookLog(), "Hook command timed out; ending it");
        signalGroup(leader, SIGTERM);
        // Children that ignore the request (or outlive the shell) go with the kill.
        if (timerRef)
            timerRef->callAfter(killGraceMs, nullptr, [leader] { signalGroup(leader, SIGKILL); });
    });
    return process;
}
