#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <vector>

struct Notification
{
    QString name;
    QVariantMap userInfo;
    QObject* sender = nullptr;
};

// In-process notifications with string names and a user-info map. Observers run synchronously on
// the posting thread, in the order they were added; postOnMainThread() hops to the main thread first.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const Notification&)>;
    using ObserverId = quint64;

    static NotificationCenter& shared();

    // The observer is dropped when `context` is destroyed; a null context lives until removed.
    ObserverId addObserver(const QString& name, QObject* context, Handler handler);
    void removeObserver(ObserverId id);
    void removeObservers(QObject* context);

    void post(const QString& name, const QVariantMap& userInfo = {}, QObject* sender = nullptr);
    void postOnMainThread(const QString& name, const QVariantMap& userInfo = {});

private:
    struct Observer
    {
        ObserverId id;
        QString name;
        QPointer<QObject> context;
        bool hasContext;
        Handler handler;
    };
    std::vector<Observer> m_observers;
    ObserverId m_nextId = 1;
};
