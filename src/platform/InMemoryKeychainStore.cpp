/*
 * Keeps account texts in a hash in memory, with one mutex held throughout each method except
 * shared(). load, save and remove run the same course: record the call, use up a pending failure
 * if there is one, and only then touch the hash. A call made to fail therefore still shows in
 * calls() but leaves the stored items as they were.
 */
#include "platform/InMemoryKeychainStore.h"

InMemoryKeychainStore& InMemoryKeychainStore::shared()
{
    static InMemoryKeychainStore store;
    return store;
}

Expected<std::optional<QString>, KeychainError> InMemoryKeychainStore::load(const QString& account)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({ Call::Operation::load, account, {} });
    if (m_failingLoads > 0) {
        --m_failingLoads;
        return unexpected(m_loadError);
    }
    // An account with no item is a success holding an empty optional, not an error.
    const auto it = m_storage.constFind(account);
    if (it == m_storage.constEnd())
        return std::optional<QString> {};
    return std::optional<QString> { it.value() };
}

Expected<void, KeychainError> InMemoryKeychainStore::save(const QString& account, const QString& value)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({ Call::Operation::save, account, value });
    if (m_failingWrites > 0) {
        --m_failingWrites;
        return unexpected(m_writeError);
    }
    m_storage.insert(account, value);
    return {};
}

Expected<void, KeychainError> InMemoryKeychainStore::remove(const QString& account)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({ Call::Operation::remove, account, {} });
    // The count is shared with save: after failNextWrites(2), a save and then a remove both fail,
    // and the next write goes through.
    if (m_failingWrites > 0) {
        --m_failingWrites;
        return unexpected(m_writeError);
    }
    m_storage.remove(account);
    return {};
}

void InMemoryKeychainStore::failNextLoads(int count, KeychainError error)
{
    QMutexLocker lock(&m_mutex);
    // Replaces what is left of an earlier count rather than adding to it; zero cancels it.
    m_failingLoads = count;
    m_loadError = std::move(error);
}

void InMemoryKeychainStore::failNextWrites(int count, KeychainError error)
{
    QMutexLocker lock(&m_mutex);
    m_failingWrites = count;
    m_writeError = std::move(error);
}

std::optional<QString> InMemoryKeychainStore::storedValue(const QString& account) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_storage.constFind(account);
    if (it == m_storage.constEnd())
        return std::nullopt;
    return it.value();
}

QList<InMemoryKeychainStore::Call> InMemoryKeychainStore::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

void InMemoryKeychainStore::clearCalls()
{
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
}

void InMemoryKeychainStore::reset()
{
    QMutexLocker lock(&m_mutex);
    m_storage.clear();
    m_calls.clear();
    // The stored errors can stay, since they are read only while a count is above zero.
    m_failingLoads = 0;
    m_failingWrites = 0;
}
