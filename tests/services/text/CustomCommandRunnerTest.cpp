#include "services/text/CustomCommandRunner.h"

#include "core/Clock.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Alive and not a zombie waiting to be reaped.
bool processRuns(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return false;
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

class CustomCommandRunnerTest : public testing::Test
{
protected:
    // The hook runs in the login shell, which reads the profile in $HOME: a developer's profile can
    // take seconds (more under load), so the hooks here get an empty home and start at once.
    CustomCommandRunnerTest()
        : savedHome(qgetenv("HOME"))
        , hadHome(qEnvironmentVariableIsSet("HOME"))
    {
        qputenv("HOME", QFile::encodeName(env.root()));
    }
    // A hook still running when the test ends (one whose wait failed) would later call a completion
    // into this ended fixture: it is disconnected and its whole group ended first.
    ~CustomCommandRunnerTest() override
    {
        for (const QPointer<QProcess>& process : std::as_const(started)) {
            if (!process)
                continue;
            process->disconnect();
            if (process->state() != QProcess::NotRunning) {
                ::kill(-static_cast<pid_t>(process->processId()), SIGKILL);
                process->waitForFinished(kEventWaitLimitMs);
            }
            delete process.data();
        }
        if (hadHome)
            qputenv("HOME", savedHome);
        else
            qunsetenv("HOME");
    }

    // Runs `command` in the test folder and keeps the result when it arrives.
    QProcess* start(const QString& command, const QString& transcript, double timeout = 15.0)
    {
        QProcess* process = CustomCommandRunner::run(
            QStringLiteral("cd '%1' && { %2; }").arg(env.root(), command), transcript, timeout,
            [this](const CustomCommandRunner::Result& r) {
                result = r;
                // Whatever of the hook's standard output reached the program.
                if (current)
                    standardOutput = current->readAllStandardOutput();
            },
            &env.clock());
        current = process;
        started.append(process);
        standardOutput.clear();
        return process;
    }
    bool waitForResult()
    {
        return waitUntil([this] { return result.has_value(); });
    }
    QString path(const QString& name) const { return env.path(name); }

    TestEnvironment env;
    std::optional<CustomCommandRunner::Result> result;
    QPointer<QProcess> current;
    QList<QPointer<QProcess>> started;
    const QByteArray savedHome;
    const bool hadHome;
    QByteArray standardOutput;
};

TEST_F(CustomCommandRunnerTest, BlankCommandStartsNothing)
{
    for (const QString& command : { QString(), QStringLiteral("   "), QStringLiteral(" \n\t ") }) {
        EXPECT_EQ(CustomCommandRunner::run(
                      command, QStringLiteral("text"), 15.0,
                      [this](const CustomCommandRunner::Result& r) { result = r; }, &env.clock()),
            nullptr);
    }
    EXPECT_EQ(env.clock().pendingCount(), 0);
    EXPECT_FALSE(result.has_value());
}

TEST_F(CustomCommandRunnerTest, TranscriptArrivesOnStandardInputAndInTheEnvironmentOnly)
{
    // Shell syntax in the dictation must stay text: it reaches the hook as data and is never run.
    const QString transcript
        = QStringLiteral("Ship it; $(touch pwned) `touch pwned2` \"quoted\" 'single' ✓ 👍🏽");
    QProcess* process = start(QStringLiteral("cat > stdin.txt; printf '%s' \"$SAYLOREN_TRANSCRIPT\" > env.txt; "
                                             "printf '%s' \"$SAYLOREN_HOOK\" > hook.txt"),
        transcript);
    ASSERT_NE(process, nullptr);
    EXPECT_FALSE(process->arguments().join(QLatin1Char(' ')).contains(QStringLiteral("Ship it")));
    // The caller's thread did not wait for the shell to start; the transcript waits for the pipe.
    EXPECT_EQ(process->state(), QProcess::Starting);
    ASSERT_TRUE(waitForResult());

    EXPECT_EQ(result->exitCode, 0);
    EXPECT_FALSE(result->timedOut);
    EXPECT_EQ(readFile(path("stdin.txt")), transcript.toUtf8()); // byte for byte, no newline added
    EXPECT_EQ(readFile(path("env.txt")), transcript.toUtf8());
    EXPECT_EQ(readFile(path("hook.txt")), QByteArray("post-transcription"));
    EXPECT_FALSE(QFile::exists(path("pwned")));
    EXPECT_FALSE(QFile::exists(path("pwned2")));
}

TEST_F(CustomCommandRunnerTest, ReportsExitCodeAndStandardError)
{
    struct Case
    {
        QString command;
        int exitCode;
        QString standardError;
    };
    const QList<Case> cases {
        { QStringLiteral("printf 'oops\\n' >&2; exit 3"), 3, QStringLiteral("oops\n") },
        { QStringLiteral("true"), 0, QString() }, { QStringLiteral("echo to-stdout"), 0, QString() },
        // More than a pipe holds, on standard output: it goes nowhere and holds nothing up.
        { QStringLiteral("head -c 300000 /dev/zero"), 0, QString() },
        { QStringLiteral("printf '\\377\\376' >&2; exit 1"), 1, QString() }, // not UTF-8: empty
    };
    for (const Case& c : cases) {
        result.reset();
        ASSERT_NE(start(c.command, QStringLiteral("x")), nullptr) << c.command.toStdString();
        ASSERT_TRUE(waitForResult()) << c.command.toStdString();
        EXPECT_EQ(result->exitCode, c.exitCode) << c.command.toStdString();
        EXPECT_FALSE(result->timedOut) << c.command.toStdString();
        EXPECT_EQ(result->standardError, c.standardError) << c.command.toStdString();
        EXPECT_TRUE(standardOutput.isEmpty()) << c.command.toStdString();
    }
}

TEST_F(CustomCommandRunnerTest, StandardErrorIsReadWhileTheHookRuns)
{
    // More than the pipe holds: read only at the end, the hook would stall until the time-out.
    ASSERT_NE(start(QStringLiteral("head -c 300000 /dev/zero | tr '\\0' e >&2"), QStringLiteral("x")), nullptr);
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_FALSE(result->timedOut);
    EXPECT_EQ(result->standardError, QString(300000, QLatin1Char('e')));
}

TEST_F(CustomCommandRunnerTest, AFloodOnStandardErrorKeepsItsFirstMebibyteAndNoMore)
{
    // 64 MiB of "é\n" (three bytes): kept whole, the report would hold all of it. The first MiB ends
    // inside an "é", which is left out rather than making the whole text invalid UTF-8.
    ASSERT_NE(start(QStringLiteral("yes é | head -c 67108864 >&2"), QStringLiteral("x")), nullptr);
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_FALSE(result->timedOut);
    const QString kept = QStringLiteral("é\n").repeated(1024 * 1024 / 3);
    EXPECT_EQ(result->standardError.size(), kept.size());
    EXPECT_TRUE(result->standardError == kept); // compared without printing a mebibyte on failure
}

TEST_F(CustomCommandRunnerTest, ALargeTranscriptReachesAReaderAndHoldsUpNothingWhenUnread)
{
    // Several times what a pipe holds, and more than one environment entry may hold: in the
    // environment it would keep the hook from starting, so it comes on standard input alone.
    const QString transcript = QString(200 * 1024, QLatin1Char('a')) + QStringLiteral(" ✓");
    ExpectQtWarning tooLong("Transcript too long for SAYLOREN_TRANSCRIPT");
    qputenv("SAYLOREN_TRANSCRIPT", "inherited");

    ASSERT_NE(
        start(QStringLiteral("cat > stdin.txt; printf '%s' \"${SAYLOREN_TRANSCRIPT-unset}\" > env.txt"), transcript),
        nullptr);
    qunsetenv("SAYLOREN_TRANSCRIPT");
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_EQ(readFile(path("stdin.txt")), transcript.toUtf8());
    EXPECT_EQ(readFile(path("env.txt")), QByteArray("unset"));

    // Ending without reading it closes the pipe under the writer; the program goes on.
    result.reset();
    ASSERT_NE(start(QStringLiteral("exit 4"), transcript), nullptr);
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(result->exitCode, 4);
    EXPECT_FALSE(result->timedOut);

    // Neither reading nor ending: the time-out is armed by the time run() returns and ends it.
    result.reset();
    ASSERT_NE(start(QStringLiteral("echo ready > ready.txt; sleep 60"), transcript), nullptr);
    EXPECT_EQ(env.clock().pendingCount(), 1);
    ASSERT_TRUE(waitUntil([this] { return QFile::exists(path("ready.txt")); }));
    ExpectQtWarning timedOut("Hook command timed out");
    env.clock().advance(15000);
    ASSERT_TRUE(waitForResult());
    EXPECT_TRUE(result->timedOut);
    EXPECT_EQ(result->exitCode, SIGTERM);
}

TEST_F(CustomCommandRunnerTest, TimeOutAsksTheWholeGroupToTerminate)
{
    // The shell's background child would outlive a signal sent to the shell alone.
    ASSERT_NE(start(QStringLiteral("sleep 60 & echo $! > child.pid; wait"), QStringLiteral("x")), nullptr);
    ASSERT_TRUE(waitUntil([this] { return readFile(path("child.pid")).trimmed().toLongLong() > 0; }));
    const qint64 child = readFile(path("child.pid")).trimmed().toLongLong();
    ASSERT_TRUE(processRuns(child));
    ExpectQtWarning timedOut("Hook command timed out");

    env.clock().advance(14999);
    EXPECT_FALSE(result.has_value());
    env.clock().advance(1);
    ASSERT_TRUE(waitForResult());
    EXPECT_TRUE(result->timedOut);
    EXPECT_EQ(result->exitCode, SIGTERM);
    EXPECT_TRUE(waitUntil([child] { return !processRuns(child); }));
}

TEST_F(CustomCommandRunnerTest, ChildrenLeftBehindByAnEndedShellAreEndedAtTheTimeOut)
{
    ASSERT_NE(start(QStringLiteral("sleep 300 & echo $! > child.pid"), QStringLiteral("x")), nullptr);
    // The shell itself is done at once.
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_FALSE(result->timedOut);
    const qint64 child = readFile(path("child.pid")).trimmed().toLongLong();
    ASSERT_GT(child, 0);
    ASSERT_TRUE(processRuns(child));
    ExpectQtWarning timedOut("Hook command timed out");

    env.clock().advance(14999);
    EXPECT_TRUE(processRuns(child));
    env.clock().advance(1);
    EXPECT_TRUE(waitUntil([child] { return !processRuns(child); }));
    EXPECT_EQ(timedOut.matched(), 1);
}

TEST_F(CustomCommandRunnerTest, NothingIsSignalledOnceTheWholeGroupHasEnded)
{
    // The group's id may belong to someone else later, so an ended hook leaves no time-out behind.
    ASSERT_NE(start(QStringLiteral("sleep 0.1 & wait"), QStringLiteral("x")), nullptr);
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(env.clock().pendingCount(), 0);
}

TEST_F(CustomCommandRunnerTest, HookIgnoringTerminationIsKilledOneSecondLater)
{
    QProcess* process = start(QStringLiteral("trap '' TERM; echo ready > ready.txt; sleep 60"), QStringLiteral("x"));
    ASSERT_NE(process, nullptr);
    const qint64 shell = process->processId();
    ASSERT_TRUE(waitUntil([this] { return QFile::exists(path("ready.txt")); }));
    ExpectQtWarning timedOut("Hook command timed out");

    env.clock().advance(15000);
    EXPECT_TRUE(processRuns(shell));
    EXPECT_EQ(env.clock().pendingCount(), 1); // the kill
    env.clock().advance(1000);
    ASSERT_TRUE(waitForResult());
    EXPECT_TRUE(result->timedOut);
    EXPECT_EQ(result->exitCode, SIGKILL);
}

TEST_F(CustomCommandRunnerTest, HookThatEndsItselfBySignalHasNotTimedOut)
{
    for (const int signal : { SIGUSR1, SIGTERM, SIGKILL }) {
        result.reset();
        ASSERT_NE(start(QStringLiteral("kill -%1 $$").arg(signal), QStringLiteral("x")), nullptr);
        ASSERT_TRUE(waitForResult()) << signal;
        EXPECT_FALSE(result->timedOut) << signal;
        EXPECT_EQ(result->exitCode, signal);
    }
    EXPECT_EQ(env.clock().pendingCount(), 0);
}

TEST(CustomCommandShellTest, RunsTheUsersLoginShellAsALoginShellElseBinSh)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto shellFile = [&dir](const QString& name, bool executable) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        return file.fileName();
    };
    const QString bash = shellFile(QStringLiteral("bash"), true);
    const QString zsh = shellFile(QStringLiteral("zsh"), true);
    const QString csh = shellFile(QStringLiteral("csh"), true);
    const QString tcsh = shellFile(QStringLiteral("tcsh"), true);
    const QString notExecutable = shellFile(QStringLiteral("fish"), false);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    const QString command = QStringLiteral("notify-send done");
    const QStringList login { QStringLiteral("-l"), QStringLiteral("-c"), command };
    const QString binSh = QStringLiteral("/bin/sh");
    struct Case
    {
        const char* name;
        QString account;
        QString environment;
        CustomCommandRunner::ShellInvocation expected;
    };
    const Case cases[] = {
        { "account shell", bash, zsh, { bash, login } },
        { "$SHELL without an account shell", QString(), zsh, { zsh, login } },
        { "neither", QString(), QString(), { binSh, login } },
        { "account shell not installed", QStringLiteral("/nonexistent/zsh"), bash, { binSh, login } },
        { "not executable", notExecutable, QString(), { binSh, login } },
        { "a folder", dir.filePath(QStringLiteral("folder")), QString(), { binSh, login } },
        { "relative path", QStringLiteral("bash"), QString(), { binSh, login } },
        { "csh takes -c alone", csh, QString(), { csh, { QStringLiteral("-c"), command } } },
        { "tcsh takes -c alone", tcsh, QString(), { tcsh, { QStringLiteral("-c"), command } } },
    };
    for (const Case& c : cases) {
        const auto invocation = CustomCommandRunner::shellInvocation(command, c.account, c.environment);
        EXPECT_EQ(invocation.program, c.expected.program) << c.name;
        EXPECT_EQ(invocation.arguments, c.expected.arguments) << c.name;
    }
}

} // namespace
