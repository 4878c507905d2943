// A stand-in for a launch of the app, for tests of the single-instance rule with real processes.
//   instance_lock_helper <socket path>               take the lock; print "primary" or "secondary";
//                                                    as primary print "activated" per activation and
//                                                    run until standard input closes
//   instance_lock_helper <socket path> --send <msg>  send one message; print "ok", "ok: <answer>" or
//                                                    "failed: <why>"
#include "platform/InstanceLock.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace {
void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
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
    say(QStringLiteral("primary"));
    return app.exec();
}
