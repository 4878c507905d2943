/*
 * Runs the real install step into a temporary prefix and inspects the result. The installed
 * desktop entry must pass desktop-file-validate, and the icon and program it names must exist
 * under the same prefix.
 */
#include "platform/DBusUserNotifications.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct Finished
{
    int exitCode = -1;
    QString output;
};

// Runs a program to its end and returns its exit code with stdout and stderr merged. A program
// that cannot start, runs too long or crashes gives -1 and Qt's error text, so callers need only
// compare the code with 0.
Finished run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(kEventWaitLimitMs) || process.exitStatus() != QProcess::NormalExit)
        return { -1, process.errorString() };
    return { process.exitCode(), QString::fromLocal8Bit(process.readAll()) };
}
} // namespace

// The build's install target gives the desktop an entry under the id that notices and windows
// name, with the icon it refers to.
TEST(DesktopEntry, InstallsAValidEntryUnderTheApplicationIdWithItsIcon)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing (Debian package desktop-file-utils)";
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    ASSERT_FALSE(cmake.isEmpty());
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());

    const Finished install
        = run(cmake, { QStringLiteral("--install"), QStringLiteral(SAYLOREN_BINARY_DIR), "--prefix", prefix.path() });
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();

    const QString id = QString::fromLatin1(DBusUserNotifications::kDesktopEntry);
    const QString entry = prefix.filePath("share/applications/" + id + ".desktop");
    ASSERT_TRUE(QFileInfo::exists(entry)) << install.output.toStdString();
    const Finished validation = run(validator, { entry });
    EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();
    // The validator can print warnings and still exit with 0, so its output has to be empty as
    // well.
    EXPECT_EQ(validation.output.trimmed(), QString()) << validation.output.toStdString();

    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(desktop.value("Icon").toString(), id);
    EXPECT_TRUE(QFileInfo::exists(prefix.filePath("share/icons/hicolor/scalable/apps/" + id + ".svg")));
    // Takes the first word of the command line: "program %U" would give "program", without the
    // argument placeholder.
    const QString program = desktop.value("Exec").toString().section(u' ', 0, 0);
    EXPECT_TRUE(QFileInfo(prefix.filePath("bin/" + program)).isExecutable()) << program.toStdString();
}
