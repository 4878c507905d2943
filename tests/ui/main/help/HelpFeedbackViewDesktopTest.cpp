#include "support/QtPrinters.h"
#include "support/TestChildProcess.h"
#include "support/WaitUntil.h"
#include "support/XvfbServer.h"
#include "ui/main/help/HelpFeedbackView.h"
#include "ui/main/help/HelpServices.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

constexpr char kChildVariable[] = "SAYLOREN_HELP_MAIL_CHILD";
constexpr char kTestName[] = "HelpFeedbackViewDesktopTest.TheDesktopsOpenerGetsTheMailExactlyAsBuilt";

// In the child, on the X server: the page with this computer's real opener; the exit code tells
// whether the page said the mail could not be handed over.
void contactSupportOnTheDesktop()
{
    const QString mode = qEnvironmentVariable(kChildVariable);
    HelpServices services;
    HelpFeedbackView page(services.dependencies(UrlOpener::shared()));
    {
        std::optional<ExpectQtWarning> noLauncher;
        if (mode == QLatin1String("no-opener"))
            noLauncher.emplace(QStringLiteral("^Unable to detect a launcher for 'mailto:"));
        page.contactButton()->click();
    }
    EXPECT_EQ(!page.mailFailureNote()->isHidden(), mode != QLatin1String("opener"));
}

// Runs this test again in a child process on the platform of a real X server, with `path` as its
// whole search path; the child's own result is its exit code.
int runChild(const QString& mode, const QString& path, const QString& record)
{
    QProcessEnvironment environment = xcbChildEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), mode);
    environment.insert(QStringLiteral("SAYLOREN_OPENED_RECORD"), record);
    environment.insert(QStringLiteral("PATH"), path);
    // No desktop's own opener (gio, kde-open) stands in for the missing one.
    for (const char* name : { "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
             "BROWSER", "DEFAULT_BROWSER" })
        environment.remove(QString::fromLatin1(name));
    return runTestAgain(kTestName, environment);
}

bool writeScript(const QString& path, const QByteArray& text)
{
    QFile script(path);
    return script.open(QIODevice::WriteOnly) && script.write(text) == text.size()
        && script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// A stand-in for xdg-open, first on the search path, records the arguments the desktop's opener is
// started with: exactly one, the mail address as built, every character of its body still encoded.
TEST(HelpFeedbackViewDesktopTest, TheDesktopsOpenerGetsTheMailExactlyAsBuilt)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        contactSupportOnTheDesktop();
        return;
    }
    XvfbServer display;
    QString error;
    ASSERT_TRUE(display.start(&error)) << error.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString empty = dir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(empty));
    const QString noHandlerBin = dir.filePath(QStringLiteral("no-handler"));
    ASSERT_TRUE(QDir().mkpath(noHandlerBin));
    // Written whole, then renamed, so the test never reads half of it.
    const QByteArray recordingOpener
        = "#!/bin/sh\n"
          "{ printf '%s\\n' \"$#\"; for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done; }"
          " > \"$SAYLOREN_OPENED_RECORD.part\" && mv \"$SAYLOREN_OPENED_RECORD.part\" \"$SAYLOREN_OPENED_RECORD\"\n";
    // The desktop's answer to which application takes "mailto:" addresses: one, or none at all.
    ASSERT_TRUE(writeScript(bin + QStringLiteral("/xdg-open"), recordingOpener));
    ASSERT_TRUE(writeScript(bin + QStringLiteral("/xdg-mime"), "#!/bin/sh\necho mail-client.desktop\n"));
    ASSERT_TRUE(writeScript(noHandlerBin + QStringLiteral("/xdg-open"), recordingOpener));
    ASSERT_TRUE(writeScript(noHandlerBin + QStringLiteral("/xdg-mime"), "#!/bin/sh\nexit 0\n"));

    const QString record = dir.filePath(QStringLiteral("opened"));
    ASSERT_EQ(runChild(QStringLiteral("opener"), bin + QStringLiteral(":/usr/bin:/bin"), record), 0);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(record); }));
    QFile opened(record);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = opened.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "1");

    // The child's services are these: the same fixed computer, models and fresh settings.
    HelpServices services;
    const QByteArray expected
        = HelpModel::supportMailUrl(HelpModel::supportReport(HelpModel::currentFacts(services.sources()))).toEncoded();
    EXPECT_EQ(lines[1], expected);
    EXPECT_TRUE(lines[1].startsWith("mailto:support@sayloren.app?subject=Sayloren%20Support%20Request&body=%5BPlease"));
    EXPECT_TRUE(lines[1].contains("Large%20v3%20%26%20Turbo")) << lines[1].constData();

    // With no opener at all the open fails, and the page says so.
    EXPECT_EQ(runChild(QStringLiteral("no-opener"), empty, record + QStringLiteral("-unused")), 0);
    EXPECT_FALSE(QFile::exists(record + QStringLiteral("-unused")));

    // An opener is there but no application takes mail: it is not started, and the page says so.
    EXPECT_EQ(runChild(QStringLiteral("no-handler"), noHandlerBin + QStringLiteral(":/usr/bin:/bin"),
                  record + QStringLiteral("-no-handler")),
        0);
    EXPECT_FALSE(QFile::exists(record + QStringLiteral("-no-handler")));
}
