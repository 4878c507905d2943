/*
 * Starts the running test program a second time as a child, for tests that need another
 * environment than their own, and reports how it ended.
 */
#include "support/TestChildProcess.h"

#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QProcess>

QProcessEnvironment xcbChildEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // If these stayed, GoogleTest could assign the one filtered test to another shard, and the
    // child would succeed without running it.
    for (const char* name : { "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX" })
        environment.remove(QString::fromLatin1(name));
    return environment;
}

int runTestAgain(const QString& testName, const QProcessEnvironment& environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=") + testName });
    if (!child.waitForFinished(kEventWaitLimitMs)) {
        child.kill();
        child.waitForFinished();
        return -1;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}
