#pragma once

#include "platform/KeychainStore.h"

#include <QHash>
#include <QList>
#include <QMutex>

// The process-wide store used under a test host: a map from account to text behind a lock. It records
// every call, and can be told to fail the next reads or writes so tests reach the failure paths.
class InMemoryKeychainStore : public KeychainStore
{
public:
    struct Call
    {
        enum class Operation
        {
            load,
            save,
            remove
        };
        Operation operation;
        QString account;
        QString value;
    };

    static InMemoryKeychainStore& shared();

    Expected<std::optional<QString>, KeychainError> load(const QString& account) override;
    Expected<void, KeychainError> save(const QString& account, const QString& value) override;
    Expected<void, KeychainError> remove(const QString& account) override;

    void failNextLoads(
        int count, KeychainError error = { KeychainError::Kind::accessDenied, "The keyring is locked." });
    void failNextWrites(
        int count, KeychainError error = { KeychainError::Kind::otherError, "The item could not be stored." });

    // Test inspection, bypassing the failure switches and the call record.
    std::optional<QString> storedValue(const QString& account) const;
    QList<Call> calls() const;
    void clearCalls();
    // Forgets every item, the calls and pending failures.
    void reset();

private:
    mutable QMutex m_mutex;
    QHash<QString, QString> m_storage;
    QList<Call> m_calls;
    int m_failingLoads = 0;
    int m_failingWrites = 0;
    KeychainError m_loadError;
    KeychainError m_writeError;
};
