/*
 * Defines fixed log categories and makes others by name at run time, each built on first request
 * and then shared by later calls through a mutex-guarded table.
 */
#include "platform/SystemLog.h"

#include <QHash>
#include <QMutex>
#include <memory>

Q_LOGGING_CATEGORY(debugLog, "com.sayloren.Sayloren.debug")
Q_LOGGING_CATEGORY(permissionsLog, "com.sayloren.Sayloren.permissions")
Q_LOGGING_CATEGORY(whisperLog, "com.sayloren.Sayloren.whisper")
Q_LOGGING_CATEGORY(errorLoggerLog, "com.sayloren.app.ErrorLogger")

namespace SystemLog {

const QLoggingCategory& channel(const QString& subsystem, const QString& category)
{
    struct Entry
    {
        // Declared before the category so that it is destroyed after it.
        QByteArray name;
        std::unique_ptr<QLoggingCategory> category;
    };
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<Entry>> channels;
    QMutexLocker lock(&mutex);
    const QString key = subsystem + u'.' + category;
    auto it = channels.find(key);
    if (it == channels.end()) {
        auto entry = std::make_shared<Entry>();
        entry->name = key.toUtf8();
        // The category keeps a pointer to its name, which the entry owns for the life of the process.
        entry->category = std::make_unique<QLoggingCategory>(entry->name.constData());
        it = channels.insert(key, entry);
    }
    // The reference outlives the lock: entries are never removed, and a rehash moves only the
    // shared pointers.
    return *it.value()->category;
}

} // namespace SystemLog
