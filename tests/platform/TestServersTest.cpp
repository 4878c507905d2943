#include "support/PulseAudioServer.h"
#include "support/WaitUntil.h"
#include "support/XvfbServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Whether `pid` still runs; a child that ended but was not reaped yet counts as gone.
bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName < 0 || line.mid(afterName + 2, 1) != "Z";
}

} // namespace

// A test that crashes leaves neither its X server nor its sound server behind: they hold display
// numbers and sockets, and would pile up over many runs. The crashing test is this one, run again as
// a child process that starts both servers, writes their process ids and aborts.
TEST(TestServersTest, EndWithTheTestProcessWhenItCrashes)
{
    const QString childPidFile = qEnvironmentVariable("SAYLOREN_CRASHING_TEST_PIDS");
    if (!childPidFile.isEmpty()) {
        XvfbServer display;
        PulseAudioServer sound;
        QString error;
        if (!display.start(&error) || !sound.start(&error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            std::_Exit(3);
        }
        QFile file(childPidFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::number(display.processId()) + ' ' + QByteArray::number(sound.processId()));
        file.close();
        std::abort();
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("pids"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SAYLOREN_CRASHING_TEST_PIDS"), pidFile);
    // Run as one shard of the program, the child would take its one test for another shard's.
    environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    // The folders the crashed child cannot remove go with ours.
    environment.insert(QStringLiteral("TMPDIR"), dir.path());
    child.setProcessEnvironment(environment);
    // No pipes: a server that outlived the child would hold them open.
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=TestServersTest.EndWithTheTestProcessWhenItCrashes") });
    ASSERT_TRUE(child.waitForFinished(kEventWaitLimitMs));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the servers did not start";
    const QList<QByteArray> pids = file.readAll().split(' ');
    ASSERT_EQ(pids.size(), 2);
    for (const QByteArray& text : pids) {
        const qint64 pid = text.toLongLong();
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(waitUntil([pid] { return !isRunning(pid); })) << "server " << pid << " outlived its test";
        if (isRunning(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
}
