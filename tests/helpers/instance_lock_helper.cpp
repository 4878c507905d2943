// A stand-in for a launch of the app, for tests of the single-instance rule with real processes.
//   instance_lock_helper <socket path> [options]     take the lock; print "primary" or "secondary";
//                                                    as primary print "activated" per activation and
//                                                    run until standard input closes
//       --descriptor-limit <n>                       first lower the limit of open descriptors to n
//       --use-all-descriptors                        as primary, hold every descriptor left, and let
//                                                    them go (printing "accept paused") once the
//                                                    lock reports that it could not accept a launch
//   instance_lock_helper <socket path> --send <msg>  send one message; print "ok", "ok: <answer>" or
//                                                    "failed: <why>"
#include "platform/InstanceLock.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {
void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Descriptors taken so that none is left for the lock's next accept.
std::vector<int> heldDescriptors;

void holdEveryDescriptorLeft()
{
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0; fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC))
        heldDescriptors.push_back(fd);
}

void letThemGoOnceAcceptFails(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtWarningMsg && message.startsWith(QLatin1String("Could not accept a later launch"))
        && !heldDescriptors.empty()) {
        for (const int fd : heldDescriptors)
            ::close(fd);
        heldDescriptors.clear();
        say(QStringLiteral("accept paused"));
    }
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        return 64;
    const QString path = arguments.at(1);

    if (arguments.size() == 4 && arguments.at(2) == QLatin1String("--send")) {
        const Expected<QString> sent = InstanceLock::sendMessage(path, arguments.at(3));
        if (sent)
            say(sent->isEmpty() ? QStringLiteral("ok") : QStringLiteral("ok: ") + *sent);
        else
            say(QStringLiteral("failed: ") + sent.error().message);
        return sent ? 0 : 1;
    }

    const qsizetype limitAt = arguments.indexOf(QLatin1String("--descriptor-limit"));
    if (limitAt >= 0) {
        rlimit limit {};
        if (limitAt + 1 >= arguments.size() || ::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 64;
        limit.rlim_cur = arguments.at(limitAt + 1).toULong();
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 65;
    }

    InstanceLock lock(path);
    const Expected<InstanceLock::Role> role = lock.acquire();
    if (!role) {
        say(QStringLiteral("error: ") + role.error().message);
        return 2;
    }
    if (*role == InstanceLock::Role::secondary) {
        say(QStringLiteral("secondary"));
        return 0;
    }
    QObject::connect(&lock, &InstanceLock::activationRequested, [] { say(QStringLiteral("activated")); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    if (arguments.contains(QLatin1String("--use-all-descriptors"))) {
        // The sanitizers look at memory through a pipe the first time they check the type of a call,
        // which fails with no descriptor left: one connection is served and the lock's log channel
        // made first, so that the calls on the way to the report are checked while descriptors remain.
        if (!InstanceLock::listenerPid(path))
            return 3;
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        qCInfo(launchLog).nospace() << "Holding every descriptor left; the lock retries its accepts every "
                                    << InstanceLock::kAcceptRetryMs << " ms";
        qInstallMessageHandler(letThemGoOnceAcceptFails);
        holdEveryDescriptorLeft();
    }
    say(QStringLiteral("primary"));
    return app.exec();
}
