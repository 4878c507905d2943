#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

TEST(SaylorenSecondLaunchTest, SecondStartActivatesTheFirstAndExits)
{
    ASSERT_TRUE(QFileInfo::exists(kApplication));
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkdir("runtime"));
    QFile::setPermissions(root.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = root.filePath("runtime/sayloren/instance");

    ApplicationProcess first(root.path());
    ASSERT_TRUE(first.process().waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socket) || first.process().state() == QProcess::NotRunning; }))
        << first.output().toStdString();
    ASSERT_EQ(first.process().state(), QProcess::Running) << first.output().toStdString();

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
