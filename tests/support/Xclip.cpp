/*
 * Starts xclip processes to own the clipboard or to read it. copy() feeds a new owner, then polls
 * with read(), a separate xclip per try, until the same bytes come back. Owners stay in m_owners
 * until destruction, which kills them and runs the event loop briefly.
 */
#include "support/Xclip.h"

#include "support/WaitUntil.h"

#include <QEventLoop>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

void letLateReportsArrive()
{
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
}

Xclip::~Xclip()
{
    for (const auto& process : m_owners) {
        // SIGKILL also ends an owner left suspended by stopLastOwner(); SIGTERM would stay
        // pending.
        process->kill();
        process->waitForFinished(kEventWaitLimitMs);
    }
    // The clipboard's owner went away; its report must not reach the next test.
    letLateReportsArrive();
}

void Xclip::copy(const QByteArray& bytes, const QString& target)
{
    auto process = std::make_unique<QProcess>();
    // -quiet keeps xclip in the foreground, so it stays our child and can be killed.
    process->start(QStringLiteral("xclip"),
        { QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
            target, QStringLiteral("-i") });
    ASSERT_TRUE(process->waitForStarted(kEventWaitLimitMs)) << "xclip is missing (scripts/setup installs it)";
    process->write(bytes);
    // xclip reads its input to the end before it serves anything.
    process->closeWriteChannel();
    // Stored before the check, so the destructor kills it even when that fails. A failed ASSERT
    // leaves only copy(); the calling test goes on.
    m_owners.push_back(std::move(process));
    ASSERT_TRUE(waitUntil([&] { return read(target) == bytes; }));
}

std::optional<QByteArray> Xclip::read(const QString& target)
{
    QProcess process;
    process.start(QStringLiteral("xclip"),
        { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target,
            QStringLiteral("-o") });
    if (!process.waitForStarted(kEventWaitLimitMs))
        return std::nullopt;
    const bool ended = waitUntil([&process] { return process.state() == QProcess::NotRunning; });
    if (!ended) {
        process.kill();
        process.waitForFinished(kEventWaitLimitMs);
        return std::nullopt;
    }
    // Separates a failed read from an empty one, which returns empty bytes.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

QStringList Xclip::targets()
{
    const std::optional<QByteArray> list = read(QStringLiteral("TARGETS"));
    return list ? QString::fromUtf8(*list).split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
}

// Needs an earlier copy(), as back() is undefined on an empty vector.
void Xclip::stopLastOwner()
{
    ::kill(static_cast<pid_t>(m_owners.back()->processId()), SIGSTOP);
}

void Xclip::resumeLastOwner()
{
    ::kill(static_cast<pid_t>(m_owners.back()->processId()), SIGCONT);
}
