#pragma once

#include "core/Expected.h"

#include <QProcessEnvironment>
#include <QString>
#include <optional>

// Why a Keychain operation failed. "No item" is not a failure: a read reports it as an absent value.
struct KeychainError
{
    enum class Kind
    {
        noBackend,
        accessDenied,
        // The store did not answer in time.
        noAnswer,
        otherError
    };

    Kind kind = Kind::otherError;
    // Says what went wrong; never holds the secret itself.
    QString message;

    bool operator==(const KeychainError&) const = default;
};

QString description(const KeychainError& error);

// Short secrets kept by account name under one service. Reads tell "no item" (an absent value) apart
// from a store that could not be read (an error), so callers never mistake a locked or missing
// secret store for a missing key.
class KeychainStore
{
public:
    // The store of this process: in memory under a test host, the desktop's secret store otherwise.
    static KeychainStore& shared();
    // Whether this process runs under a test host; decided once per process, from its environment.
    static bool isRunningUnderTests();
    // The rule behind isRunningUnderTests(), for any environment.
    static bool isTestHostEnvironment(const QProcessEnvironment& environment);

    virtual ~KeychainStore() = default;

    virtual Expected<std::optional<QString>, KeychainError> load(const QString& account) = 0;
    // Replaces the item in one step; when it fails the previous item stays as it was.
    virtual Expected<void, KeychainError> save(const QString& account, const QString& value) = 0;
    // Removing an account that has no item succeeds.
    virtual Expected<void, KeychainError> remove(const QString& account) = 0;
};
