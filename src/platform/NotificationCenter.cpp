#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

NotificationCenter& NotificationCenter::shared()
{
    static NotificationCenter* center = [] {
        auto* created = new NotificationCenter;
        // Posts for the main thread are queued to the center's thread; the first caller may be a
        // worker (a display connection that broke), whose thread has no event loop.
        if (QCoreApplication* app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return *center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const QString& name, QObject* context, Handler handler)
{
    const ObserverId id = m_nextId++;
    m_observers.push_back({ id, name, context, context != nullptr, std::move(handler) });
    return id;
}

void NotificationCenter::removeObserver(ObserverId id)
{
    std::erase_if(m_observers, [id](const Observer& o) { return o.id == id; });
}

void NotificationCenter::removeObservers(QObject* context)
{
    std::erase_if(m_observers, [context](const Observer& o) { return o.hasContext && o.context == context; });
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo, QObject* sender)
{
    std::erase_if(m_observers, [](const Observer& o) { return o.hasContext && !o.context; });
    // Handlers may add or remove observers; deliver to the ones present at the time of posting.
    std::vector<ObserverId> targets;
    for (const Observer& o : m_observers) {
        if (o.name == name)
            targets.push_back(o.id);
    }
    const Notification notification { name, userInfo, sender };
    for (const ObserverId id : targets) {
        auto it = std::find_if(m_observers.begin(), m_observers.end(), [id](const Observer& o) { return o.id == id; });
        if (it == m_observers.end() || (it->hasContext && !it->context))
            continue;
        Handler handler = it->handler;
        handler(notification);
    }
}

void NotificationCenter::postOnMainThread(const QString& name, const QVariantMap& userInfo)
{
    QMetaObject::invokeMethod(
        this, [this, name, userInfo] { post(name, userInfo); }, Qt::QueuedConnection);
}
