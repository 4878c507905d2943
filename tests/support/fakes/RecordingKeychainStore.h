#pragma once

#include "platform/keychain/InMemoryKeychainStore.h"

#include <QList>
#include <QMutex>

// The test-host store with a record of every call, and switches that fail the next reads or writes
// so tests reach the failure paths.
class RecordingKeychainStore : public InMemoryKeychainStore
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

    Expected<std::optional<QString>, KeychainError> load(const QString& account) override;
    Expected<void, KeychainError> save(const QString& account, const QString& value) override;
    Expected<void, KeychainError> remove(const QString& account) override;

    void failNextLoads(
        int count, KeychainError error = { KeychainError::Kind::accessDenied, "The keyring is locked." });
    void failNextWrites(
        int count, KeychainError error = { KeychainError::Kind::otherError, "The item could not be stored." });

    // What the store holds, bypassing the failure switches and the call record.
    std::optional<QString> storedValue(const QString& account);
    QList<Call> calls() const;
    int count(Call::Operation operation, const QString& account) const;
    void clearCalls();

private:
    mutable QMutex m_recordMutex;
    QList<Call> m_calls;
    int m_failingLoads = 0;
    int m_failingWrites = 0;
    KeychainError m_loadError;
    KeychainError m_writeError;
};
