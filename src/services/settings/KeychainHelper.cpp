#include "services/settings/KeychainHelper.h"

#include "platform/InMemoryKeychainStore.h"
#include "platform/QtKeychainStore.h"
#include "platform/SystemLog.h"

namespace KeychainHelper {

bool isTestHostEnvironment(const QProcessEnvironment& environment)
{
    for (const char* name : { "XCTestConfigurationFilePath", "XCTestSessionIdentifier", "XCTestBundlePath" }) {
        if (environment.contains(QString::fromLatin1(name)))
            return true;
    }
    return environment.value(QStringLiteral("SAYLOREN_TEST_HOST")) == QLatin1String("1");
}

bool isRunningUnderTests()
{
    static const bool underTests = isTestHostEnvironment(QProcessEnvironment::systemEnvironment());
    return underTests;
}

KeychainStore& store()
{
    if (isRunningUnderTests())
        return InMemoryKeychainStore::shared();
    static QtKeychainStore desktopStore(QString::fromLatin1(kService));
    return desktopStore;
}

QString load(const QString& key)
{
    return load(store(), key);
}

bool save(const QString& value, const QString& key)
{
    return save(store(), value, key);
}

void remove(const QString& key)
{
    remove(store(), key);
}

QString load(KeychainStore& store, const QString& key)
{
    const auto result = store.load(key);
    if (!result) {
        qCWarning(debugLog, "Keychain read of \"%s\" failed: %s", qUtf8Printable(key),
            qUtf8Printable(description(result.error())));
        return {};
    }
    return result->value_or(QString());
}

bool save(KeychainStore& store, const QString& value, const QString& key)
{
    const auto result = store.save(key, value);
    if (!result) {
        qCWarning(debugLog, "Keychain save of \"%s\" failed: %s", qUtf8Printable(key),
            qUtf8Printable(description(result.error())));
        return false;
    }
    return true;
}

void remove(KeychainStore& store, const QString& key)
{
    const auto result = store.remove(key);
    if (!result)
        qCWarning(debugLog, "Keychain delete of \"%s\" failed: %s", qUtf8Printable(key),
            qUtf8Printable(description(result.error())));
}

} // namespace KeychainHelper
