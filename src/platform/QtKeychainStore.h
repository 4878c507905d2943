#pragma once

#include "platform/KeychainStore.h"

// The desktop's secret store through QtKeychain (Secret Service or KWallet), one item per account
// under a fixed service name. QtKeychain works asynchronously; each operation here waits for its job
// in a local event loop so callers get a plain result.
class QtKeychainStore : public KeychainStore
{
public:
    explicit QtKeychainStore(QString service);

    Expected<std::optional<QString>, KeychainError> load(const QString& account) override;
    Expected<void, KeychainError> save(const QString& account, const QString& value) override;
    Expected<void, KeychainError> remove(const QString& account) override;

private:
    QString m_service;
};
