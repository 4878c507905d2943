#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
const QString kApplication = QStringLiteral(SAYLOREN_BINARY_DIR "/bin/sayloren");

// The real application, on the offscreen platform, with every folder of its own in `root` and no
// desktop services to reach.
class ApplicationProcess
{
public:
    explicit ApplicationProcess(const QString& root)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "XCTestConfigurationFilePath", "XCTestSessionIdentifier",
                 "SAYLOREN_UI_TEST_FORCE_ONBOARDING", "QT_LOGGING_RULES", "DISPLAY", "WAYLAND_DISPLAY" })
            environment.remove(QString::fromLatin1(name));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_RUNTIME_DIR", root + "/runtime");
        environment.insert("XDG_CONFIG_HOME", root + "/config");
        environment.insert("XDG_DATA_HOME", root + "/data");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root + "/no-bus");
        environment.insert("SAYLOREN_TEST_HOST", "1");
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(kApplication, {});
    }
    ~ApplicationProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QProcess& process() { return m_process; }
    QString output()
    {
        m_output += QString::fromLocal8Bit(m_process.readAll());
        return m_output;
    }

private:
    QProcess m_process;
    QString m_output;
};
} // namespace

// A temporary home with a private runtime folder, in which the launches of a test meet.
class SaylorenSecondLaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(kApplication));
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkdir("runtime"));
        QFile::setPermissions(root.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Waits until `application` runs as the instance: its socket is there.
    void waitUntilRunning(ApplicationProcess& application)
    {
        const QString socket = root.filePath("runtime/sayloren/instance");
        ASSERT_TRUE(application.process().waitForStarted());
        ASSERT_TRUE(waitUntil([&] {
            return QFileInfo::exists(socket) || application.process().state() == QProcess::NotRunning;
        })) << application.output().toStdString();
        ASSERT_EQ(application.process().state(), QProcess::Running) << application.output().toStdString();
    }

    QTemporaryDir root;
};

TEST_F(SaylorenSecondLaunchTest, SecondStartActivatesTheFirstAndExits)
{
    ApplicationProcess first(root.path());
    ASSERT_NO_FATAL_FAILURE(waitUntilRunning(first));

    ApplicationProcess second(root.path());
    ASSERT_TRUE(waitUntil([&] { return second.process().state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0);
    const QString secondOutput = second.output();
    EXPECT_TRUE(secondOutput.contains("asked to come forward")) << secondOutput.toStdString();
    // It ended before it made a status item.
    EXPECT_FALSE(secondOutput.contains("tray")) << secondOutput.toStdString();

    EXPECT_TRUE(waitUntil([&] { return first.output().contains("Activated by a later launch"); }))
        << first.output().toStdString();
    EXPECT_EQ(first.process().state(), QProcess::Running);
    // Lines nobody can act on stay on the debug channel, off the terminal.
    EXPECT_FALSE(first.output().contains("Activation policy")) << first.output().toStdString();
}

// A launch stores its first-launch settings, but leaves the power modes to the first dictation: made
// earlier, they would switch the settings whenever another application came to the front.
TEST_F(SaylorenSecondLaunchTest, ALaunchWithoutADictationLeavesThePowerModesUnmade)
{
    ApplicationProcess application(root.path());
    ASSERT_NO_FATAL_FAILURE(waitUntilRunning(application));
    // Quitting as the session ends writes the preferences out.
    application.process().terminate();
    ASSERT_TRUE(waitUntil([&] { return application.process().state() == QProcess::NotRunning; }));
    EXPECT_EQ(application.process().exitCode(), 0) << application.output().toStdString();

    QFile preferences(root.filePath("config/Sayloren/preferences.json"));
    ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(preferences.readAll()).object();
    EXPECT_TRUE(stored.value("hasLaunchedBefore").toBool());
    for (const char* key : { "powerModes", "powerModesEnabled", "powerModesAutoSwitch" })
        EXPECT_FALSE(stored.contains(QLatin1String(key))) << key;
}
