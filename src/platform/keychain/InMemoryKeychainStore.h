#pragma once

#include "platform/KeychainStore.h"

#include <QHash>
#include <QMutex>

// The store of a process that runs under a test host, so that tests never touch the user's keyring:
// a map from account to text behind a lock. The shared one lives until the process ends, and what one
// part saves there every other part of the process sees.
class InMemoryKeychainStore : public KeychainStore
{
public:
    static InMemoryKeychainStore& shared();

    Expected<std::optional<QString>, KeychainError> load(const QString& account) override;
    Expected<void, KeychainError> save(const QString& account, const QString& value) override;
    Expected<void, KeychainError> remove(const QString& account) override;

private:
    mutable QMutex m_mutex;
    QHash<QString, QString> m_storage;
};
