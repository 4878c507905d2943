#pragma once

#include "platform/KeychainStore.h"

#include <QProcessEnvironment>
#include <QString>

// Short secrets (the cloud API keys) as Keychain items under the service "com.sayloren.Sayloren",
// one item per key name. Under a test host the process-wide in-memory store stands in, so tests never
// touch the user's keyring. Reads give the empty text when there is no item or it cannot be read;
// a failed save keeps the previous item and is reported to the error log, never with the secret.
namespace KeychainHelper {

inline constexpr const char* kService = "com.sayloren.Sayloren";

// Decided once per process from its environment.
bool isRunningUnderTests();
// The rule behind isRunningUnderTests(), for any environment.
bool isTestHostEnvironment(const QProcessEnvironment& environment);

// The store every static operation uses: the in-memory store under a test host, the desktop's
// secret store otherwise.
KeychainStore& store();

QString load(const QString& key);
// True when the item now holds `value`.
bool save(const QString& value, const QString& key);
void remove(const QString& key);

// The same operations on a given store.
QString load(KeychainStore& store, const QString& key);
// The store's own answer, "no item" told apart from a failed read; a failure is reported.
Expected<std::optional<QString>, KeychainError> read(KeychainStore& store, const QString& key);
bool save(KeychainStore& store, const QString& value, const QString& key);
// save() with the store's own answer, so a caller can tell a keyring that does not answer apart
// from one that refused; a failure is reported.
Expected<void, KeychainError> write(KeychainStore& store, const QString& value, const QString& key);
void remove(KeychainStore& store, const QString& key);

} // namespace KeychainHelper
