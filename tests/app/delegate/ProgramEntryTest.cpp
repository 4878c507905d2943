#include "platform/DisplaySession.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
const QString kApplication = QStringLiteral(SAYLOREN_BINARY_DIR "/bin/sayloren");

QProcessEnvironment environment(const QStringList& without, const QList<QPair<QString, QString>>& with)
{
    QProcessEnvironment result;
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
        QProcessEnvironment env;
        for (const auto& [name, value] : c.environment)
            env.insert(name, value);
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
        std::optional<QByteArray> platform;
    };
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
    ASSERT_TRUE(QFileInfo::exists(kApplication));
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QProcess process;
    process.setProcessEnvironment(environment({ "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" },
        { { "XDG_RUNTIME_DIR", root.path() }, { "XDG_CONFIG_HOME", root.filePath("config") },
            { "XDG_DATA_HOME", root.filePath("data") }, { "SAYLOREN_TEST_HOST", "1" } }));
    process.start(kApplication, {});
    ASSERT_TRUE(process.waitForFinished(kEventWaitLimitMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_TRUE(error.startsWith("Sayloren needs a graphical desktop session: ")) << error.toStdString();
    EXPECT_FALSE(error.contains("Reinstalling")) << error.toStdString();
    // Nothing was written on the way out.
    EXPECT_TRUE(QDir(root.filePath("config")).isEmpty());
}
