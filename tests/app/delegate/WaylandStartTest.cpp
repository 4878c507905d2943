#include "support/PrivateSessionBus.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// On a Wayland session whose desktop offers no portals the program still starts, and says what is
// missing and what to bind instead.
TEST(WaylandStartTest, WithoutAnyPortalTheProgramStartsAndExplainsWhatIsMissing)
{
    PrivateSessionBus* bus = nullptr;
    REQUIRE_PRIVATE_SESSION_BUS(bus);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkdir("runtime"));
    QFile::setPermissions(root.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "XCTestConfigurationFilePath", "XCTestSessionIdentifier",
             "SAYLOREN_UI_TEST_FORCE_ONBOARDING", "QT_LOGGING_RULES", "DISPLAY", "WAYLAND_DISPLAY" })
        environment.remove(QString::fromLatin1(name));
    environment.insert("XDG_SESSION_TYPE", "wayland");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
    environment.insert("XDG_CONFIG_HOME", root.filePath("config"));
    environment.insert("XDG_DATA_HOME", root.filePath("data"));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus->address());
    environment.insert("SAYLOREN_TEST_HOST", "1");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(SAYLOREN_BINARY_DIR "/bin/sayloren"), {});
    ASSERT_TRUE(process.waitForStarted());

    QString output;
    const bool explained = waitUntil([&] {
        output += QString::fromLocal8Bit(process.readAll());
        return output.contains("org.freedesktop.portal.RemoteDesktop") || process.state() == QProcess::NotRunning;
    });
    EXPECT_TRUE(explained) << output.toStdString();
    EXPECT_EQ(process.state(), QProcess::Running) << output.toStdString();
    EXPECT_TRUE(output.contains("`sayloren --intent toggle`")) << output.toStdString();
    // Text still has the clipboard route.
    EXPECT_TRUE(output.contains("text is left on the clipboard")) << output.toStdString();

    // The command the message names reaches the running instance without any portal, which answers
    // with what came of it: where this machine has no microphone, a take that could not start.
    QProcess intent;
    intent.setProcessEnvironment(environment);
    intent.start(QStringLiteral(SAYLOREN_BINARY_DIR "/bin/sayloren"), { "--intent", "toggle" });
    ASSERT_TRUE(intent.waitForFinished(kEventWaitLimitMs));
    EXPECT_EQ(intent.readAllStandardError(), "");
    const QString answer = QString::fromUtf8(intent.readAllStandardOutput()).trimmed();
    const bool started = answer == "Toggled Sayloren dictation.";
    EXPECT_TRUE(started || answer.startsWith("Sayloren could not start dictation")) << answer.toStdString();
    EXPECT_EQ(intent.exitCode(), started ? 0 : 1);

    process.kill();
    process.waitForFinished();
}
