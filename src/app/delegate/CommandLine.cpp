#include "app/delegate/CommandLine.h"

#include "platform/IntentServer.h"
#include "services/updates/UpdateManager.h"

namespace CommandLine {

namespace {

// Options of the program's own launches, which the help does not offer: the wait of a relaunched
// copy for the process it replaces, and the first-run overrides of interface tests.
const QStringList kInternalWithValue { QStringLiteral("relaunch-wait-pid"), QStringLiteral("ui-test-onboarding-step") };
const QStringList kInternalFlags { QStringLiteral("ui-test-force-onboarding") };

// Qt's own options, which QApplication and its X11 platform take from the same command line, with
// one or two dashes. Their values come as the next argument; only the style, the style sheet and the
// QML debugger also take theirs after "=".
const QStringList kQtWithValue { QStringLiteral("platform"), QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"), QStringLiteral("plugin"), QStringLiteral("qwindowgeometry"),
    QStringLiteral("qwindowicon"), QStringLiteral("qwindowtitle"), QStringLiteral("session"), QStringLiteral("display"),
    QStringLiteral("geometry"), QStringLiteral("name"), QStringLiteral("title"), QStringLiteral("visual"),
    QStringLiteral("icon"), QStringLiteral("style"), QStringLiteral("stylesheet") };
const QStringList kQtWithAttachedValue { QStringLiteral("style"), QStringLiteral("stylesheet"),
    QStringLiteral("qmljsdebugger") };
const QStringList kQtFlags { QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
    QStringLiteral("dograb"), QStringLiteral("testability"), QStringLiteral("qdebug"), QStringLiteral("qdevel") };

Decision refuse(const QString& problem)
{
    return { Decision::Kind::answer,
        QStringLiteral("sayloren: %1\nTry 'sayloren --help' for more information.").arg(problem), true,
        kUsageExitCode };
}

} // namespace

Decision decide(const QStringList& arguments)
{
    bool intent = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == u"--help" || argument == u"-h")
            return { Decision::Kind::answer, usage(), false, 0 };
        if (argument == u"--version")
            return { Decision::Kind::answer, QStringLiteral("Sayloren %1").arg(UpdateManager::shortVersion()), false,
                0 };
        if (argument == QLatin1String(IntentServer::kCommandLineOption)) {
            // The intent's name, or its absence, is judged where it is sent, which answers with the
            // names it knows.
            intent = true;
            ++i;
            continue;
        }
        if (!argument.startsWith(u'-') || argument == u"-" || argument == u"--")
            return refuse(QStringLiteral("unexpected argument '%1'").arg(argument));

        const bool ownOption = argument.startsWith(u"--");
        const QString option = argument.mid(ownOption ? 2 : 1);
        if (option.contains(u'=')) {
            if (kQtWithAttachedValue.contains(option.section(u'=', 0, 0)))
                continue;
        } else if ((ownOption && kInternalWithValue.contains(option)) || kQtWithValue.contains(option)) {
            if (++i >= arguments.size())
                return refuse(QStringLiteral("option '%1' needs a value").arg(argument));
            continue;
        } else if ((ownOption && kInternalFlags.contains(option)) || kQtFlags.contains(option)) {
            continue;
        }
        return refuse(QStringLiteral("unknown option '%1'").arg(argument));
    }
    return { intent ? Decision::Kind::sendIntent : Decision::Kind::startApp, {}, false, 0 };
}

QString usage()
{
    QStringList names;
    for (const IntentServer::Intent intent : IntentServer::allIntents())
        names << IntentServer::nameOf(intent);
    return QStringLiteral(
        "Usage: sayloren [--intent NAME]\n"
        "Dictation for the desktop: press the dictation shortcut, speak, and what you said is typed into\n"
        "the window in front.\n"
        "\n"
        "Options:\n"
        "  --intent NAME  ask the running Sayloren to do NAME, one of: %1\n"
        "  -h, --help     show this help and exit\n"
        "  --version      show the version and exit\n"
        "\n"
        "Without an option the app starts, or brings its window forward when it is running already.\n"
        "Qt's own options, such as -platform and -display, are taken as well.")
        .arg(names.join(QStringLiteral(", ")));
}

} // namespace CommandLine
