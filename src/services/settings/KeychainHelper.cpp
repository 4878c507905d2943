/*
 * Reads, writes and deletes text secrets in a keychain store and logs what fails. The calls
 * without a store argument fetch the shared store and forward to the overload that takes one.
 * There, load() and the bool save() reduce the fuller answers of read() and write() to a plain
 * value, so a failure is logged once, at the level that talks to the store.
 */
#include "services/settings/KeychainHelper.h"

#include "platform/KeychainStore.h"
#include "services/notices/ErrorLogger.h"

namespace {
// The account name and the store's own message only: the value never goes into a log.
void report(const QString& what, const QString& key, const KeychainError& error)
{
    ErrorLogger::shared().logWarning(
        QStringLiteral("Keychain %1 of \"%2\" failed: %3").arg(what, key, description(error)),
        QStringLiteral("Keychain"));
}
} // namespace

namespace KeychainHelper {

bool isTestHostEnvironment(const QProcessEnvironment& environment)
{
    return KeychainStore::isTestHostEnvironment(environment);
}

bool isRunningUnderTests()
{
    return KeychainStore::isRunningUnderTests();
}

KeychainStore& store()
{
    return KeychainStore::shared();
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
    const auto result = read(store, key);
    // The outer layer holds a store error, the inner one an item that may be absent. A stored
    // empty text looks the same as both here; read() keeps them apart.
    return result ? result->value_or(QString()) : QString();
}

Expected<std::optional<QString>, KeychainError> read(KeychainStore& store, const QString& key)
{
    auto result = store.load(key);
    // An absent item is a successful result holding no value, so it logs nothing.
    if (!result)
        report(QStringLiteral("read"), key, result.error());
    return result;
}

bool save(KeychainStore& store, const QString& value, const QString& key)
{
    // write() has already logged the error that is dropped here.
    return write(store, value, key).hasValue();
}

Expected<void, KeychainError> write(KeychainStore& store, const QString& value, const QString& key)
{
    auto result = store.save(key, value);
    if (!result)
        report(QStringLiteral("save"), key, result.error());
    return result;
}

void remove(KeychainStore& store, const QString& key)
{
    const auto result = store.remove(key);
    // Nothing is returned, so the log entry is the caller's only sign that the delete failed.
    if (!result)
        report(QStringLiteral("delete"), key, result.error());
}

} // namespace KeychainHelper
