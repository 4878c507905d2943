#pragma once

#include <QString>
#include <QStringList>

// What a launch of `sayloren` with these arguments is for, decided before anything of the app is
// made: the app itself, an intent for the running instance, or an answer on the terminal (help, the
// version, or a refused option), which needs no display.
namespace CommandLine {

struct Decision
{
    enum class Kind
    {
        // Start the app; Qt reads its own options from the same arguments.
        startApp,
        // Send the intent after "--intent" to the running instance.
        sendIntent,
        // Print `text` and leave with `exitCode`, starting nothing.
        answer,
    };

    Kind kind = Kind::startApp;
    QString text;
    // Standard output for help and the version, standard error for a refusal.
    bool toStandardError = false;
    int exitCode = 0;
};

// Exit code of a command line the program does not take, as for every refused usage.
constexpr int kUsageExitCode = 2;

// `arguments` as main() has them, the program's name first.
Decision decide(const QStringList& arguments);

// The short help of `sayloren --help`.
QString usage();

} // namespace CommandLine
