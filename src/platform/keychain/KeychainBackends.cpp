// The keychain backend of this process, chosen once: the in-memory store under a test host, so that
// tests never touch the user's keyring; the desktop's secret store otherwise.
#include "platform/SystemLog.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "platform/keychain/QtKeychainStore.h"

KeychainStore& KeychainStore::shared()
{
    if (isRunningUnderTests())
        return InMemoryKeychainStore::shared();
    // Items are filed under the application's identifier.
    static QtKeychainStore desktopStore(QString::fromLatin1(SystemLog::kBundleIdentifier));
    return desktopStore;
}
