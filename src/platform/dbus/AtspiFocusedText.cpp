/*
 * Remembers which accessible object last reported gaining focus and, on request, asks that object
 * for its text. The constructor looks up the accessibility bus through the session bus and
 * subscribes there; focus signals then update the remembered bus name and path, and
 * readFocusedText() sends its request to that pair. When the lookup or the connection fails, the
 * accessibility bus stays unset and reads give nothing.
 */
#include "platform/dbus/AtspiFocusedText.h"

#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <qcoro/qcorodbuspendingcall.h>

std::unique_ptr<FocusedText> FocusedText::create()
{
    return std::make_unique<AtspiFocusedText>();
}

AtspiFocusedText::AtspiFocusedText(QDBusConnection sessionBus)
    : m_sessionBus(std::move(sessionBus))
{
    connectToAccessibilityBus();
}

void AtspiFocusedText::connectToAccessibilityBus()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = m_sessionBus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!address.isValid() || address.value().isEmpty())
        return;
    // Qt hands back the existing connection when a name is reused, so the object's address in the
    // name keeps live instances apart.
    QDBusConnection bus
        = QDBusConnection::connectToBus(address.value(), QStringLiteral("sayloren-a11y-%1").arg(quintptr(this)));
    if (!bus.isConnected())
        return;
    // The registry forwards focus events only to listeners that asked for them.
    bus.asyncCall(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                      QStringLiteral("/org/a11y/atspi/registry"), QStringLiteral("org.a11y.atspi.Registry"),
                      QStringLiteral("RegisterEvent"))
        << QStringLiteral("object:state-changed:focused"));
    // The empty service and path match every sender on the bus.
    bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"),
        this, SLOT(onStateChanged(QDBusMessage)));
    m_accessibilityBus = bus;
}

void AtspiFocusedText::onStateChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != QStringLiteral("focused"))
        return;
    // A loss counts only for the remembered object: when B gains focus before A reports losing it,
    // B stays remembered.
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
    // From offset 0 to -1, which stands for the end: the whole text.
    call << 0 << -1;
    const QDBusMessage reply = co_await m_accessibilityBus->asyncCall(call, kCallTimeoutMs);
    // An error or a timeout gives nothing, while an empty field gives an empty string.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || reply.arguments().first().userType() != QMetaType::QString)
        co_return std::nullopt;
    co_return reply.arguments().first().toString();
}
