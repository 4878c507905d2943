// Reads one item of the desktop's secret store in a process of its own, so a test can choose the
// environment (QT_NO_GLIB, for one) that the keychain thread starts under.
//   keychain_read_helper <service> <account>   prints "value: <text>", "none" or "failed: <why>"
#include "platform/keychain/QtKeychainStore.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 64;
    QtKeychainStore store(arguments.at(1));
    const auto result = store.load(arguments.at(2));
    QString line;
    if (!result)
        line = QStringLiteral("failed: ") + result.error().message;
    else if (!result->has_value())
        line = QStringLiteral("none");
    else
        line = QStringLiteral("value: ") + **result;
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
    return result ? 0 : 1;
}
