/*
 * Keeps account texts in a hash and takes the same lock for every load, save and removal, so
 * threads can share one store.
 */
#include "platform/keychain/InMemoryKeychainStore.h"

InMemoryKeychainStore& InMemoryKeychainStore::shared()
{
    static InMemoryKeychainStore store;
    return store;
}

Expected<std::optional<QString>, KeychainError> InMemoryKeychainStore::load(const QString& account)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_storage.constFind(account);
    // A missing account is a success without a value, which differs from a saved empty text.
    if (it == m_storage.constEnd())
        return std::optional<QString> {};
    return std::optional<QString> { it.value() };
}

Expected<void, KeychainError> InMemoryKeychainStore::save(const QString& account, const QString& value)
{
    QMutexLocker lock(&m_mutex);
    m_storage.insert(account, value);
    return {};
}

Expected<void, KeychainError> InMemoryKeychainStore::remove(const QString& account)
{
    QMutexLocker lock(&m_mutex);
    // Removing an account that is not there succeeds too.
    m_storage.remove(account);
    return {};
}
