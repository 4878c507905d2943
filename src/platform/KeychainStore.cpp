/*
 * Decides from environment variables whether the process runs under a test host, and gives an
 * error's message as its description.
 */
#include "platform/KeychainStore.h"

QString description(const KeychainError& error)
{
    return error.message;
}

bool KeychainStore::isTestHostEnvironment(const QProcessEnvironment& environment)
{
    // Presence alone counts for these three, even with an empty value, while SAYLOREN_TEST_HOST
    // must be exactly "1": "true" does not count.
    for (const char* name : { "XCTestConfigurationFilePath", "XCTestSessionIdentifier", "XCTestBundlePath" }) {
        if (environment.contains(QString::fromLatin1(name)))
            return true;
    }
    return environment.value(QStringLiteral("SAYLOREN_TEST_HOST")) == QLatin1String("1");
}

bool KeychainStore::isRunningUnderTests()
{
    static const bool underTests = isTestHostEnvironment(QProcessEnvironment::systemEnvironment());
    return underTests;
}
