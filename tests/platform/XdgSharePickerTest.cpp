#include "platform/linux/XdgSharePicker.h"

#include "support/QtPrinters.h"
#include "support/ScopedVariable.h"
#include "support/StandInTools.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Service = SharePicker::Service;

TEST(XdgSharePickerTest, OffersOnlyTheServicesWhoseToolIsInstalled)
{
    XdgSharePicker picker;
    const struct
    {
        QStringList tools;
        QList<Service> services;
    } cases[] = {
        { { "xdg-email", "xdg-open" }, { Service::email, Service::imageViewer } },
        { { "xdg-open" }, { Service::imageViewer } },
        { { "xdg-email" }, { Service::email } },
        { {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tools.join(", ").toStdString());
        // Lasts for one pass of the loop, so the next case starts without these tools.
        const StandInTools tools(c.tools);
        EXPECT_EQ(picker.availableServices(), c.services);
    }
}

TEST(XdgSharePickerTest, OffersMailOnlyWhenTheDesktopHasAnApplicationForIt)
{
    XdgSharePicker picker;
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    // Writing a tool again replaces its script, which is how xdg-mime changes its answer below. A
    // failed ASSERT leaves only this lambda, not the test.
    const auto writeTool = [&](const QString& name, const QByteArray& script) {
        QFile tool(bin.filePath(name));
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        ASSERT_EQ(tool.write(script), script.size());
        tool.close();
        ASSERT_TRUE(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    for (const char* name : { "xdg-email", "xdg-open" })
        writeTool(QString::fromLatin1(name), "#!/bin/sh\nexit 0\n");
    // PATH holds nothing but `bin`, so the machine's own tools are not found. The scripts still
    // run: they name /bin/sh in full and use only what the shell has built in.
    const ScopedVariable path("PATH", bin.path().toUtf8().constData());

    // xdg-mime names the desktop entry that takes "mailto:" addresses, or prints nothing.
    writeTool(QStringLiteral("xdg-mime"),
        "#!/bin/sh\n[ \"$*\" = 'query default x-scheme-handler/mailto' ] && echo mail-client.desktop\nexit 0\n");
    EXPECT_EQ(picker.availableServices(), QList<Service>({ Service::email, Service::imageViewer }));
    // It still exits with 0, so only the empty output tells that no application takes mail.
    writeTool(QStringLiteral("xdg-mime"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(picker.availableServices(), QList<Service>({ Service::imageViewer }));
}

TEST(XdgSharePickerTest, HandsTheFileToTheToolExactlyAndSaysWhenTheToolIsMissing)
{
    XdgSharePicker picker;
    // Spaces, quotes and an ampersand would be split or changed if the path went through a shell
    // command line unquoted.
    const QString file = QStringLiteral("/run/user/1000/sayloren/Card with 'quotes' & spaces.png");
    {
        const StandInTools tools({ "xdg-email", "xdg-open" });
        EXPECT_TRUE(picker.share(Service::email, file));
        EXPECT_EQ(tools.awaitArguments("xdg-email"), QStringList({ "--attach", file }));
        EXPECT_TRUE(picker.share(Service::imageViewer, file));
        EXPECT_EQ(tools.awaitArguments("xdg-open"), QStringList({ file }));
    }
    const StandInTools none({});
    EXPECT_FALSE(picker.share(Service::email, file));
}

} // namespace
