#include "platform/dbus/AtspiFocusedText.h"

#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QPointer>
#include <qcoro/qcorodbuspendingcall.h>

std::unique_ptr<FocusedText> FocusedText::create()
{
    return std::make_unique<AtspiFocusedText>();
}

AtspiFocusedText::AtspiFocusedText(QDBusConnection sessionBus)
    : m_sessionBus(std::move(sessionBus))
{
    static_cast<void>(connectToAccessibilityBus());
}

AtspiFocusedText::~AtspiFocusedText()
{
    if (m_accessibilityBus)
        QDBusConnection::disconnectFromBus(m_connectionName);
}

QCoro::Task<> AtspiFocusedText::connectToAccessibilityBus()
{
    // The address is asked for without blocking: a slow or missing accessibility service must not
    // hold up the start of the app.
    QPointer<AtspiFocusedText> self(this);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = co_await m_sessionBus.asyncCall(call, kCallTimeoutMs);
    if (!self || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return;
    const QString address = reply.arguments().first().toString();
    if (address.isEmpty())
        co_return;
    const QString name = QStringLiteral("sayloren-a11y-%1").arg(quintptr(this));
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        co_return;
    }
    // The registry forwards focus events only to listeners that asked for them.
    bus.asyncCall(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                      QStringLiteral("/org/a11y/atspi/registry"), QStringLiteral("org.a11y.atspi.Registry"),
                      QStringLiteral("RegisterEvent"))
        << QStringLiteral("object:state-changed:focused"));
    bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"),
        this, SLOT(onStateChanged(QDBusMessage)));
    m_connectionName = name;
    m_accessibilityBus = bus;
}

void AtspiFocusedText::onStateChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != QStringLiteral("focused"))
        return;
    if (arguments.at(1).toInt() == 1) {
        m_focusedService = message.service();
        m_focusedPath = message.path();
    } else if (message.service() == m_focusedService && message.path() == m_focusedPath) {
        m_focusedService.clear();
        m_focusedPath.clear();
    }
}

QCoro::Task<std::optional<QString>> AtspiFocusedText::readFocusedText()
{
    if (!m_accessibilityBus || m_focusedService.isEmpty())
        co_return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_focusedService, m_focusedPath, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"));
    call << 0 << -1;
    const QDBusMessage reply = co_await m_accessibilityBus->asyncCall(call, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || reply.arguments().first().userType() != QMetaType::QString)
        co_return std::nullopt;
    co_return reply.arguments().first().toString();
}
