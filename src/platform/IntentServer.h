#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class InstanceLock;
class QTextStream;

// The App Intents of this desktop. The running instance answers them on its single-instance socket
// (owner-only, peers of another user refused, only known messages accepted), and
// `sayloren --intent NAME` sends one from the command line and prints the instance's answer.
class IntentServer
{
public:
    enum class Intent
    {
        toggleDictation,
        startDictation,
        stopDictation,
        copyLastTranscript,
    };

    static constexpr const char* kCommandLineOption = "--intent";
    // Exit codes of the command line besides 0 for an intent that did what it was asked.
    static constexpr int kFailureExitCode = 1;
    static constexpr int kUsageExitCode = 2;

    // What the instance did: the dialog to show, and whether the intent did what it was asked.
    struct Answer
    {
        QString dialog;
        bool succeeded = true;
    };
    // Gives the answer of an intent, once.
    using Reply = std::function<void(const Answer&)>;
    // Carries out an intent and replies, at once or when what it started has an outcome (within
    // InstanceLock::kReplyTimeoutMs).
    using Performer = std::function<void(Intent, Reply)>;

    static const QList<Intent>& allIntents();
    // The name on the command line and on the socket ("toggle", "start", "stop", "copy-last").
    static QString nameOf(Intent intent);
    static std::optional<Intent> intentNamed(const QString& name);

    // Makes `lock` answer every intent with what `perform` gives, for as long as this object lives.
    IntentServer(InstanceLock& lock, Performer perform);
    ~IntentServer();
    IntentServer(const IntentServer&) = delete;
    IntentServer& operator=(const IntentServer&) = delete;

    // Sends the intent named after "--intent" to the instance listening at `serverPath`, writes its
    // dialog to `out` (problems to `err`) and gives the process's exit code.
    static int runCommandLine(
        const QStringList& arguments, const QString& serverPath, QTextStream& out, QTextStream& err);

private:
    InstanceLock& m_lock;
};
