#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

class Clock;

// Runs the post-transcription shell hook of a power mode. The transcript reaches the command only on
// its standard input and in its environment, never inside the command line, so dictated text cannot
// change what the shell runs.
class CustomCommandRunner
{
public:
    struct Result
    {
        // The exit code, or the number of the signal that ended the command.
        int exitCode = 0;
        // Ended after the time-out asked it to end. A hook that ends through a signal of its own has
        // not timed out; `exitCode` holds that signal.
        bool timedOut = false;
        // What the command wrote to standard error, up to its first MiB; empty when it was not valid
        // UTF-8.
        QString standardError;
    };
    using Completion = std::function<void(const Result& result)>;

    // How a command is run: the program and its arguments, the command last.
    struct ShellInvocation
    {
        QString program;
        QStringList arguments;
        bool operator==(const ShellInvocation&) const = default;
    };

    static inline const QString transcriptVariable = QStringLiteral("SAYLOREN_TRANSCRIPT");
    static inline const QString hookVariable = QStringLiteral("SAYLOREN_HOOK");
    static inline const QString hookName = QStringLiteral("post-transcription");
    // Between the termination request at the time-out and the kill.
    static constexpr int killGraceMs = 1000;

    // The user's login shell, run as a login shell on `command`: the account's shell, else
    // `environmentShell` ($SHELL), else /bin/sh; one that is not an executable file at an absolute
    // path gives /bin/sh. csh and tcsh refuse "-l" beside other flags, so they get "-c" alone.
    static ShellInvocation shellInvocation(
        const QString& command, const QString& accountShell, const QString& environmentShell);
    // The shell of this user's account entry; empty when there is none.
    static QString accountShell();

    // Starts the command in the user's login shell (see shellInvocation), in a process group of its
    // own, and returns at once, without waiting for the shell to start. After `timeoutSeconds` whatever still runs of
    // the group is asked to terminate, and killed a second later, also when the shell itself has already ended. The
    // completion runs on the main thread when the shell has ended. Returns the process, owned by the
    // runner until it ends, or nullptr when the command is blank or could not start (logged; a start
    // that fails later is logged and gives no completion).
    static QProcess* run(const QString& command, const QString& transcript, double timeoutSeconds,
        Completion completion = {}, Clock* clock = nullptr);
};
