#include "platform/LogindWakeObserver.h"

#include "support/DBusDaemonProcess.h"
#include "support/QtWarnings.h"
#include "support/SignalCounter.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <gtest/gtest.h>

namespace {
const QString kMarkerPath = QStringLiteral("/com/sayloren/Test");
const QString kMarkerInterface = QStringLiteral("com.sayloren.Test");
const QString kMarkerSignal = QStringLiteral("Marker");

// Receives a marker signal that the test sends after the signals under test. The bus hands one
// message to all its receivers before the next, so once the marker is here the signals sent
// before it have reached the observer.
class MarkerListener : public QObject
{
    Q_OBJECT
public:
    explicit MarkerListener(QDBusConnection bus)
    {
        bus.connect({}, kMarkerPath, kMarkerInterface, kMarkerSignal, this, SLOT(received()));
    }
signals:
    void seen();
private slots:
    void received() { emit seen(); }
};

void sendSignal(QDBusConnection& sender, const QString& path, const QString& interface, const QString& name,
    const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    ASSERT_TRUE(sender.send(message));
}

void sendPrepareForSleep(QDBusConnection& sender, bool start)
{
    sendSignal(
        sender, LogindWakeObserver::kPath, LogindWakeObserver::kInterface, LogindWakeObserver::kSignal, { start });
}
} // namespace

TEST(LogindWakeObserver, WakesWhenLogindReportsTheEndOfSleep)
{
    DBusDaemonProcess daemon;
    ASSERT_TRUE(daemon.isRunning()) << daemon.errorText().toStdString();
    QDBusConnection logind = daemon.connect("logind");
    ASSERT_TRUE(logind.registerService(LogindWakeObserver::kService));
    QDBusConnection impostor = daemon.connect("impostor");
    QDBusConnection app = daemon.connect("app");

    LogindWakeObserver observer(app);
    EXPECT_TRUE(observer.isObserving());
    SignalCounter wakes(&observer, &SystemWakeObserver::didWake);
    MarkerListener marker(app);
    SignalCounter markers(&marker, &MarkerListener::seen);

    // Not logind: ignored. The round trip makes sure the bus has passed it on before logind speaks.
    sendPrepareForSleep(impostor, false);
    ASSERT_TRUE(impostor.interface()->isServiceRegistered(LogindWakeObserver::kService).value());
    sendPrepareForSleep(logind, true); // going to sleep: no wake yet
    sendSignal(logind, kMarkerPath, kMarkerInterface, kMarkerSignal, {});
    ASSERT_TRUE(markers.waitFor(1));
    EXPECT_EQ(wakes.count(), 0);

    sendPrepareForSleep(logind, false);
    sendSignal(logind, kMarkerPath, kMarkerInterface, kMarkerSignal, {});
    ASSERT_TRUE(markers.waitFor(2));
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
