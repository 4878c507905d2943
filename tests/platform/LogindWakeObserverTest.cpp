#include "platform/LogindWakeObserver.h"

#include "support/DBusDaemonProcess.h"
#include "support/QtWarnings.h"
#include "support/SignalCounter.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <gtest/gtest.h>

namespace {
// Sees every PrepareForSleep on the bus, whoever sends it, so the test knows when all were delivered.
class SleepSignalListener : public QObject
{
    Q_OBJECT
public:
    explicit SleepSignalListener(QDBusConnection bus)
    {
        bus.connect({}, LogindWakeObserver::kPath, LogindWakeObserver::kInterface, LogindWakeObserver::kSignal, this,
            SLOT(received(bool)));
    }
signals:
    void seen();
private slots:
    void received(bool) { emit seen(); }
};

void sendPrepareForSleep(QDBusConnection& sender, bool start)
{
    QDBusMessage message = QDBusMessage::createSignal(
        LogindWakeObserver::kPath, LogindWakeObserver::kInterface, LogindWakeObserver::kSignal);
    message << start;
    ASSERT_TRUE(sender.send(message));
}
} // namespace

TEST(LogindWakeObserver, WakesWhenLogindReportsTheEndOfSleep)
{
    DBusDaemonProcess daemon;
    ASSERT_TRUE(daemon.isRunning());
    QDBusConnection logind = daemon.connect("logind");
    ASSERT_TRUE(logind.registerService(LogindWakeObserver::kService));
    QDBusConnection impostor = daemon.connect("impostor");
    QDBusConnection app = daemon.connect("app");

    LogindWakeObserver observer(app);
    EXPECT_TRUE(observer.isObserving());
    SignalCounter wakes(&observer, &SystemWakeObserver::didWake);
    SleepSignalListener listener(app);
    SignalCounter seen(&listener, &SleepSignalListener::seen);

    sendPrepareForSleep(logind, true); // going to sleep: no wake
    sendPrepareForSleep(impostor, false); // not logind: ignored
    sendPrepareForSleep(logind, false);
    ASSERT_TRUE(seen.waitFor(3));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(wakes.count(), 1);
}

TEST(LogindWakeObserver, SaysSoWhenTheBusIsUnreachable)
{
    ExpectQtWarning unreachable("The system bus is not reachable");
    QDBusConnection bus = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/sayloren-bus"), QStringLiteral("unreachable-system-bus"));
    LogindWakeObserver observer(bus);
    EXPECT_FALSE(observer.isObserving());
    EXPECT_EQ(unreachable.matched(), 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("unreachable-system-bus"));
}

#include "LogindWakeObserverTest.moc"
