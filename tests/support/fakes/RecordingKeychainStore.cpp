/*
 * Puts a log and planned failures in front of the in-memory store. Each load, save and remove is
 * logged first, so failed calls are in the record too; it then either uses up one planned failure
 * or goes on to the base class. Saves and removes draw on one shared failure count, loads on their
 * own. m_recordMutex guards the log and the counts, and is released before the base store is
 * called.
 */
#include "support/fakes/RecordingKeychainStore.h"

#include <algorithm>

Expected<std::optional<QString>, KeychainError> RecordingKeychainStore::load(const QString& account)
{
    {
        QMutexLocker lock(&m_recordMutex);
        m_calls.append({ Call::Operation::load, account, {} });
        if (m_failingLoads > 0) {
            --m_failingLoads;
            return unexpected(m_loadError);
        }
    }
    return InMemoryKeychainStore::load(account);
}

Expected<void, KeychainError> RecordingKeychainStore::save(const QString& account, const QString& value)
{
    {
        QMutexLocker lock(&m_recordMutex);
        m_calls.append({ Call::Operation::save, account, value });
        // A planned failure returns before the base store is reached, so the old value stays.
        // After failNextWrites(2), a save and a remove both fail and the third write goes through.
        if (m_failingWrites > 0) {
            --m_failingWrites;
            return unexpected(m_writeError);
        }
    }
    return InMemoryKeychainStore::save(account, value);
}

Expected<void, KeychainError> RecordingKeychainStore::remove(const QString& account)
{
    {
        QMutexLocker lock(&m_recordMutex);
        m_calls.append({ Call::Operation::remove, account, {} });
        if (m_failingWrites > 0) {
            --m_failingWrites;
            return unexpected(m_writeError);
        }
    }
    return InMemoryKeychainStore::remove(account);
}

void RecordingKeychainStore::failNextLoads(int count, KeychainError error)
{
    // The count is replaced, not added to: 0 cancels the failures still planned.
    QMutexLocker lock(&m_recordMutex);
    m_failingLoads = count;
    m_loadError = std::move(error);
}

void RecordingKeychainStore::failNextWrites(int count, KeychainError error)
{
    QMutexLocker lock(&m_recordMutex);
    m_failingWrites = count;
    m_writeError = std::move(error);
}

std::optional<QString> RecordingKeychainStore::storedValue(const QString& account)
{
    // The qualified call skips this class's override. A base-store error and a missing item both
    // come back as nullopt.
    const auto stored = InMemoryKeychainStore::load(account);
    return stored ? *stored : std::nullopt;
}

QList<RecordingKeychainStore::Call> RecordingKeychainStore::calls() const
{
    QMutexLocker lock(&m_recordMutex);
    return m_calls;
}

int RecordingKeychainStore::count(Call::Operation operation, const QString& account) const
{
    QMutexLocker lock(&m_recordMutex);
    return int(std::count_if(m_calls.begin(), m_calls.end(),
        [&](const Call& call) { return call.operation == operation && call.account == account; }));
}

void RecordingKeychainStore::clearCalls()
{
    QMutexLocker lock(&m_recordMutex);
    m_calls.clear();
}
