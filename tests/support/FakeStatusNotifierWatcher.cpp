#include "support/FakeStatusNotifierWatcher.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>

namespace {
const QString kWatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
// Where an icon's menu lives when the icon does not say otherwise.
const QString kMenuPath = QStringLiteral("/MenuBar");

// One (id, properties, children) entry of a menu layout, with its children.
void readLayout(const QDBusArgument& argument, QMap<QString, int>& labels)
{
    int id = 0;
    QVariantMap properties;
    argument.beginStructure();
    argument >> id >> properties;
    if (properties.contains(QStringLiteral("label")))
        labels.insert(properties.value(QStringLiteral("label")).toString(), id);
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        readLayout(child.variant().value<QDBusArgument>(), labels);
    }
    argument.endArray();
    argument.endStructure();
}
} // namespace

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(QDBusConnection connection)
    : m_connection(std::move(connection))
{
    m_registered = m_connection.registerObject(kWatcherPath, this,
                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                           | QDBusConnection::ExportAllProperties)
        && m_connection.registerService(kWatcherName);
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher()
{
    m_connection.unregisterService(kWatcherName);
    m_connection.unregisterObject(kWatcherPath);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service)
{
    m_items.append(service);
    emit StatusNotifierItemRegistered(service);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) { }

std::optional<QMap<QString, int>> FakeStatusNotifierWatcher::menuLabels(const QString& item) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(item, kMenuPath, kMenuInterface, QStringLiteral("GetLayout"));
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = m_connection.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return std::nullopt;
    QMap<QString, int> labels;
    readLayout(reply.arguments().at(1).value<QDBusArgument>(), labels);
    return labels;
}

bool FakeStatusNotifierWatcher::clickMenuEntry(const QString& item, const QString& label) const
{
    const std::optional<QMap<QString, int>> labels = menuLabels(item);
    if (!labels || !labels->contains(label))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(item, kMenuPath, kMenuInterface, QStringLiteral("Event"));
    call << labels->value(label) << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
         << uint(QDateTime::currentSecsSinceEpoch());
    // Not waited for: a click that quits the program may end it before it answers.
    return m_connection.send(call);
}
