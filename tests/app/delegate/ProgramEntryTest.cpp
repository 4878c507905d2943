/*
 * Checks what a launch decides before any window appears: whether there is a display to use, which
 * Qt platform to prefer, and whether the arguments ask for the app, an intent or a printed answer.
 * The decisions are first tested as plain functions over tables of arguments and variables. The
 * built program is then run as a child process with a controlled environment, to confirm the exit
 * code, the output and that no settings or data are left behind. Its configuration and data
 * folders are redirected into a temporary root, where the tests look for traces.
 */
#include "app/delegate/CommandLine.h"
#include "platform/DisplaySession.h"
#include "services/updates/UpdateManager.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// The build supplies the directory as a string literal, which the compiler joins with the rest of
// the path.
const QString kApplication = QStringLiteral(SAYLOREN_BINARY_DIR "/bin/sayloren");

// Builds a child's environment from almost nothing, so that the display variables of the desktop
// running the tests do not leak in. Values in "with" replace inherited ones, and "without" is
// applied last, so a name in both lists ends up absent.
QProcessEnvironment environment(const QStringList& without, const QList<QPair<QString, QString>>& with)
{
    QProcessEnvironment result;
    // A variable that is not set here stays unset in the child; inserting it regardless would turn
    // it into an empty one.
    for (const char* name : { "PATH", "HOME", "LANG" }) {
        if (qEnvironmentVariableIsSet(name))
            result.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    }
    for (const auto& [name, value] : with)
        result.insert(name, value);
    for (const QString& name : without)
        result.remove(name);
    return result;
}
} // namespace

TEST(DisplaySession, TellsWhetherTheProgramHasSomewhereToShowItself)
{
    struct Case
    {
        const char* name;
        QStringList arguments;
        QList<QPair<QString, QString>> environment;
        bool starts;
    };
    // An empty variable counts as no display. A platform list needs just one entry that draws
    // without a session: "xcb;offscreen" starts, "wayland;xcb" does not. An argument replaces the
    // variable altogether, so "--platform xcb" fails without a display even though the variable
    // says offscreen. An option at the end of the line with no value after it changes nothing.
    const Case cases[] = {
        { "nothing", { "sayloren" }, {}, false },
        { "an X display", { "sayloren" }, { { "DISPLAY", ":0" } }, true },
        { "a Wayland compositor", { "sayloren" }, { { "WAYLAND_DISPLAY", "wayland-0" } }, true },
        { "empty variables", { "sayloren" }, { { "DISPLAY", "" }, { "WAYLAND_DISPLAY", "" } }, false },
        { "offscreen by variable", { "sayloren" }, { { "QT_QPA_PLATFORM", "offscreen" } }, true },
        { "minimal with options", { "sayloren" }, { { "QT_QPA_PLATFORM", "minimal:enable_fonts" } }, true },
        { "offscreen by argument", { "sayloren", "-platform", "offscreen" }, {}, true },
        { "the argument wins over the variable", { "sayloren", "--platform", "xcb" },
            { { "QT_QPA_PLATFORM", "offscreen" } }, false },
        { "desktop platforms need their session", { "sayloren" }, { { "QT_QPA_PLATFORM", "wayland;xcb" } }, false },
        { "a fallback that draws alone", { "sayloren" }, { { "QT_QPA_PLATFORM", "xcb;offscreen" } }, true },
        { "an argument without a value", { "sayloren", "-platform" }, {}, false },
        // The X11 platform takes its display from the command line as well.
        { "an X display by argument", { "sayloren", "-display", ":1" }, {}, true },
        { "an X display by double-dash argument", { "sayloren", "--display", ":1" }, {}, true },
        { "a display argument without a value", { "sayloren", "-display" }, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A default-constructed environment is empty, so each case sees its own variables and
        // nothing from the machine.
        QProcessEnvironment env;
        for (const auto& [name, value] : c.environment)
            env.insert(name, value);
        // The function returns a message when the display is missing, so no message means that the
        // program may start.
        EXPECT_EQ(!DisplaySession::missingDisplayMessage(c.arguments, env).has_value(), c.starts);
    }
}

TEST(DisplaySession, AWaylandSessionWithXWaylandStartsOnX11UnlessThePlatformWasChosen)
{
    struct Case
    {
        const char* name;
        QStringList arguments;
        QList<QPair<QString, QString>> environment;
        bool wayland;
        // No value means that no preference is stated. This differs from an empty name, which
        // would be a value.
        std::optional<QByteArray> platform;
    };
    // X11 is preferred only when the session is Wayland, DISPLAY is set too and nobody chose a
    // platform. With WAYLAND_DISPLAY and DISPLAY both set the answer is "xcb"; drop DISPLAY, or
    // add QT_QPA_PLATFORM or -platform, and there is none. XDG_SESSION_TYPE alone is enough to
    // recognise a Wayland session, but gives no X server to prefer.
    const Case cases[] = {
        { "X11 alone", { "sayloren" }, { { "DISPLAY", ":0" }, { "XDG_SESSION_TYPE", "x11" } }, false, std::nullopt },
        { "Wayland with XWayland", { "sayloren" }, { { "WAYLAND_DISPLAY", "wayland-0" }, { "DISPLAY", ":0" } }, true,
            "xcb" },
        { "Wayland without XWayland", { "sayloren" }, { { "WAYLAND_DISPLAY", "wayland-0" } }, true, std::nullopt },
        { "the session type alone", { "sayloren" }, { { "XDG_SESSION_TYPE", "wayland" } }, true, std::nullopt },
        { "a platform chosen by variable", { "sayloren" },
            { { "WAYLAND_DISPLAY", "wayland-0" }, { "DISPLAY", ":0" }, { "QT_QPA_PLATFORM", "wayland" } }, true,
            std::nullopt },
        { "a platform chosen by argument", { "sayloren", "-platform", "wayland" },
            { { "WAYLAND_DISPLAY", "wayland-0" }, { "DISPLAY", ":0" } }, true, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env;
        for (const auto& [name, value] : c.environment)
            env.insert(name, value);
        EXPECT_EQ(DisplaySession::isWaylandSession(env), c.wayland);
        EXPECT_EQ(DisplaySession::preferredPlatform(c.arguments, env), c.platform);
    }
}

TEST(ProgramEntry, WithoutADisplayItSaysWhatIsMissingAndExits)
{
    // Stops early when the program has not been built, which would otherwise show up as a
    // confusing failure to start.
    ASSERT_TRUE(QFileInfo::exists(kApplication));
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QProcess process;
    process.setProcessEnvironment(environment({ "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" },
        { { "XDG_RUNTIME_DIR", root.path() }, { "XDG_CONFIG_HOME", root.filePath("config") },
            { "XDG_DATA_HOME", root.filePath("data") }, { "SAYLOREN_TEST_HOST", "1" } }));
    process.start(kApplication, {});
    ASSERT_TRUE(process.waitForFinished(kEventWaitLimitMs));
    // Qt aborts when it finds no usable platform plugin, and that would count as a crash. A normal
    // exit with code 1 shows that the program gave up by itself.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_TRUE(error.startsWith("Sayloren needs a graphical desktop session: ")) << error.toStdString();
    // Qt's own message about a platform plugin that fails suggests reinstalling the application.
    // Its absence shows that the user is not sent down that path.
    EXPECT_FALSE(error.contains("Reinstalling")) << error.toStdString();
    // Nothing was written on the way out.
    EXPECT_TRUE(QDir(root.filePath("config")).isEmpty());
}

TEST(CommandLine, DecidesWhatALaunchIsFor)
{
    using Kind = CommandLine::Decision::Kind;
    // One command line, program name included, with the decision expected for it. Only the start
    // of the answer is compared, so the wording after it may change; an empty answerStart requires
    // that there be no text at all.
    struct Case
    {
        QStringList arguments;
        Kind kind;
        int exitCode;
        const char* answerStart;
    };
    // Exit code 2 marks a command line that was not understood, 0 everything else. The word after
    // --intent is taken as its value whatever it looks like, so "--intent --help" sends an intent
    // and prints no help. Dashes and "=" are judged option by option: "-style=fusion" is accepted,
    // "-platform=offscreen" is not.
    const Case cases[] = {
        { { "sayloren" }, Kind::startApp, 0, "" },
        { { "sayloren", "--intent", "toggle" }, Kind::sendIntent, 0, "" },
        // The name is judged where the intent is sent, which lists the names it knows.
        { { "sayloren", "--intent" }, Kind::sendIntent, 0, "" },
        { { "sayloren", "--intent", "--help" }, Kind::sendIntent, 0, "" },
        { { "sayloren", "--help" }, Kind::answer, 0, "Usage: sayloren [--intent NAME]" },
        { { "sayloren", "-h" }, Kind::answer, 0, "Usage: sayloren [--intent NAME]" },
        { { "sayloren", "-platform", "offscreen", "--help" }, Kind::answer, 0, "Usage: " },
        { { "sayloren", "--version" }, Kind::answer, 0, "Sayloren " },
        { { "sayloren", "--verbose" }, Kind::answer, 2, "sayloren: unknown option '--verbose'" },
        { { "sayloren", "-x" }, Kind::answer, 2, "sayloren: unknown option '-x'" },
        { { "sayloren", "notes.txt" }, Kind::answer, 2, "sayloren: unexpected argument 'notes.txt'" },
        // Qt's own options, with one or two dashes, and those of the program's own relaunch.
        { { "sayloren", "-platform", "offscreen" }, Kind::startApp, 0, "" },
        { { "sayloren", "--display", ":1", "-reverse", "-style=fusion", "-icon", "a.png", "-testability" },
            Kind::startApp, 0, "" },
        { { "sayloren", "-qmljsdebugger=port:1234" }, Kind::startApp, 0, "" },
        // Values that Qt and the program read only as the next argument are not taken after "=".
        { { "sayloren", "-platform=offscreen" }, Kind::answer, 2, "sayloren: unknown option '-platform=offscreen'" },
        { { "sayloren", "--relaunch-wait-pid=12" }, Kind::answer, 2, "sayloren: unknown option" },
        { { "sayloren", "-sync" }, Kind::answer, 2, "sayloren: unknown option '-sync'" },
        { { "sayloren", "--relaunch-wait-pid", "42" }, Kind::startApp, 0, "" },
        { { "sayloren", "--ui-test-force-onboarding", "--ui-test-onboarding-step", "2" }, Kind::startApp, 0, "" },
        // A value that is missing is not taken from nowhere, and an internal option needs its dashes.
        { { "sayloren", "-platform" }, Kind::answer, 2, "sayloren: option '-platform' needs a value" },
        { { "sayloren", "-relaunch-wait-pid", "42" }, Kind::answer, 2, "sayloren: unknown option" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine::Decision decision = CommandLine::decide(c.arguments);
        EXPECT_EQ(decision.kind, c.kind);
        EXPECT_EQ(decision.exitCode, c.exitCode);
        // Every string starts with the empty string, so startsWith() would accept unwanted text
        // here; emptiness needs a check of its own.
        if (*c.answerStart == '\0')
            EXPECT_TRUE(decision.text.isEmpty()) << decision.text.toStdString();
        else
            EXPECT_TRUE(decision.text.startsWith(QString::fromUtf8(c.answerStart))) << decision.text.toStdString();
        // Answers with a non-zero code belong on standard error, so that a script reading standard
        // output receives only text that was asked for.
        EXPECT_EQ(decision.toStandardError, c.exitCode != 0);
    }
    // The help must name the intents as well as the options, since a user has to type them
    // exactly.
    const QString help = CommandLine::usage();
    for (const char* name : { "toggle", "start", "stop", "copy-last", "--version", "--help" })
        EXPECT_TRUE(help.contains(QString::fromUtf8(name))) << name;
}

TEST(ProgramEntry, HelpVersionAndAnUnknownOptionAnswerWithoutADisplayAndStartNothing)
{
    ASSERT_TRUE(QFileInfo::exists(kApplication));
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    struct Case
    {
        QStringList arguments;
        int exitCode;
        QString out;
        QString err;
    };
    // Whole outputs are compared, and the other stream must be empty. usage() carries no final
    // newline of its own, so the one the program prints is added here.
    const Case cases[] = {
        { { "--help" }, 0, CommandLine::usage() + "\n", "" },
        { { "--version" }, 0, "Sayloren " + UpdateManager::shortVersion() + "\n", "" },
        { { "--frobnicate" }, 2, "",
            "sayloren: unknown option '--frobnicate'\nTry 'sayloren --help' for more information.\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess process;
        process.setProcessEnvironment(environment({ "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" },
            { { "XDG_RUNTIME_DIR", root.path() }, { "XDG_CONFIG_HOME", root.filePath("config") },
                { "XDG_DATA_HOME", root.filePath("data") }, { "SAYLOREN_TEST_HOST", "1" } }));
        // QProcess takes the program apart from its arguments, so these lists lack the leading
        // "sayloren" that decide() is given above.
        process.start(kApplication, c.arguments);
        ASSERT_TRUE(process.waitForFinished(kEventWaitLimitMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), c.out);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()), c.err);
        // Without a display the app itself would have said so; nothing of it was made either.
        EXPECT_FALSE(QDir(root.filePath("config")).exists());
        // Stricter than finding the folders empty: they must not have been created at all. The
        // cases share one root, so a folder made by an earlier run would fail the later ones too.
        EXPECT_FALSE(QDir(root.filePath("data")).exists());
    }
}
