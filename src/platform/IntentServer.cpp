/*
 * Carries intents from a command line to the running instance, each as one fixed word. The
 * constructor registers a handler for each word on the InstanceLock, while runCommandLine, in the
 * sending process, turns its argument into an intent and sends the word for it. Both ends take the
 * word from nameOf, so they agree on it. The lock is held by reference and must outlive this
 * object, whose destructor still uses it.
 */
#include "platform/IntentServer.h"

#include "platform/InstanceLock.h"

#include <QTextStream>

const QList<IntentServer::Intent>& IntentServer::allIntents()
{
    // Name lookup, handler registration and the usage text all run over this list, so an intent
    // left out of it cannot be reached by name.
    static const QList<Intent> intents {
        Intent::toggleDictation,
        Intent::startDictation,
        Intent::stopDictation,
        Intent::copyLastTranscript,
    };
    return intents;
}

QString IntentServer::nameOf(Intent intent)
{
    switch (intent) {
    case Intent::toggleDictation:
        return QStringLiteral("toggle");
    case Intent::startDictation:
        return QStringLiteral("start");
    case Intent::stopDictation:
        return QStringLiteral("stop");
    case Intent::copyLastTranscript:
        return QStringLiteral("copy-last");
    }
    return {};
}

std::optional<IntentServer::Intent> IntentServer::intentNamed(const QString& name)
{
    for (const Intent intent : allIntents()) {
        if (nameOf(intent) == name)
            return intent;
    }
    return std::nullopt;
}

IntentServer::IntentServer(InstanceLock& lock, Performer perform)
    : m_lock(lock)
{
    for (const Intent intent : allIntents()) {
        m_lock.addMessageHandler(nameOf(intent), [perform, intent](const InstanceLock::Reply& reply) {
            // The callback holds its own copy of reply, so perform may answer after this handler
            // has returned.
            perform(intent, [reply](const Answer& answer) {
                if (answer.succeeded)
                    reply(answer.dialog);
                else
                    reply(unexpected(Error(answer.dialog)));
            });
        });
    }
}

IntentServer::~IntentServer()
{
    for (const Intent intent : allIntents())
        m_lock.removeMessageHandler(nameOf(intent));
}

int IntentServer::runCommandLine(
    const QStringList& arguments, const QString& serverPath, QTextStream& out, QTextStream& err)
{
    const qsizetype option = arguments.indexOf(QLatin1String(kCommandLineOption));
    // With the option at index 1 of three arguments, index 2 is looked up; with only two
    // arguments, 2 < 2 fails and the usage text follows.
    const std::optional<Intent> intent
        = option >= 0 && option + 1 < arguments.size() ? intentNamed(arguments.at(option + 1)) : std::nullopt;
    if (!intent) {
        QStringList names;
        for (const Intent known : allIntents())
            names << nameOf(known);
        err << "Usage: sayloren " << kCommandLineOption << ' ' << names.join(QLatin1Char('|')) << Qt::endl;
        return kUsageExitCode;
    }

    const Expected<QString> answer = InstanceLock::sendMessage(serverPath, nameOf(*intent));
    if (answer) {
        out << *answer << Qt::endl;
        return 0;
    }
    // The cast relies on sendMessage putting a SendFailure in the code of each error it returns.
    switch (static_cast<InstanceLock::SendFailure>(answer.error().code)) {
    case InstanceLock::SendFailure::failed:
        // The instance's own answer: the dialog of an intent that did not do what it was asked.
        out << answer.error().message << Qt::endl;
        break;
    case InstanceLock::SendFailure::notRunning:
        err << "Sayloren is not running. Start Sayloren, then try again." << Qt::endl;
        break;
    default:
        err << "Sayloren could not carry out the intent: " << answer.error().message << Qt::endl;
        break;
    }
    // A failed intent ends here too, although its text went to out, so the exit code tells it from
    // success.
    return kFailureExitCode;
}
