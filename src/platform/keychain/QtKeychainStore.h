#pragma once

#include "platform/KeychainStore.h"

#include <chrono>

// The desktop's secret store through QtKeychain (Secret Service or KWallet), one item per account
// under a fixed service name. QtKeychain works asynchronously; its jobs run on a keychain thread of
// their own while the caller blocks for the result, so no event of the caller's thread (timers, D-Bus
// replies, coroutine continuations) runs in the middle of a read or a save.
//
// The wait is bounded: a secret store that does not answer (a hung service, an unlock prompt nobody
// answers) fails the operation after kAnswerTimeout, and while that request is still pending every
// further operation fails at once instead of queueing behind it.
class QtKeychainStore : public KeychainStore
{
public:
    // Long enough for a store that starts on demand, short enough that start-up never seems frozen.
    static constexpr std::chrono::milliseconds kAnswerTimeout { 3000 };

    explicit QtKeychainStore(QString service);

    Expected<std::optional<QString>, KeychainError> load(const QString& account) override;
    Expected<void, KeychainError> save(const QString& account, const QString& value) override;
    Expected<void, KeychainError> remove(const QString& account) override;

private:
    QString m_service;
};
