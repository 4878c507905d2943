/*
 * Tests a login item that lives as a desktop entry in an autostart folder, using real files below
 * a temporary directory. The fixture makes a small script to stand for the program and an item
 * that points to it. Tests then either let the item write its entry or put an entry's text there
 * by hand, and ask for the status. That status has to follow what the file says now, not what was
 * last registered, so one item can serve a whole table of entries.
 */
#include "platform/linux/XdgAutostartLoginItem.h"

#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class XdgAutostartLoginItemTest : public testing::Test
{
protected:
    QString makeProgram(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        // QFile creates files without an execute bit, so it is added here for the file to pass as
        // a program.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Puts `text` at the item's own path without going through registerItem(), so that status()
    // can be asked about entries the item would not write. Opening with WriteOnly empties the
    // file, so nothing of an earlier case remains, and the file is closed on return, before
    // status() reads it.
    void writeEntry(const QString& text)
    {
        QDir().mkpath(autostart());
        QFile file(item.entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    // The fixture does not create this folder: registerItem() has to make it, and writeEntry()
    // makes it for itself.
    QString autostart() const { return dir.filePath("config/autostart"); }

    // The order of these members matters, since they are initialised as declared: makeProgram()
    // writes into `dir`, and `item` needs both `dir`, through autostart(), and `program`.
    QTemporaryDir dir;
    QString program = makeProgram("sayloren");
    XdgAutostartLoginItem item { autostart(), program };
};

TEST_F(XdgAutostartLoginItemTest, RegisterWritesAValidEntryThatStartsThisProgramAndUnregisterRemovesIt)
{
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.entryPath(), autostart() + "/com.sayloren.Sayloren.desktop");
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);

    // An outside tool judges the entry, because status() alone would only show that the item can
    // read its own writing. Without the tool the test fails instead of passing unchecked.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing (Debian package desktop-file-utils)";
    QProcess validation;
    validation.setProcessChannelMode(QProcess::MergedChannels);
    validation.start(validator, { item.entryPath() });
    ASSERT_TRUE(validation.waitForFinished(kEventWaitLimitMs));
    EXPECT_EQ(validation.exitCode(), 0) << validation.readAll().toStdString();

    ASSERT_TRUE(item.unregisterItem());
    EXPECT_FALSE(QFile::exists(item.entryPath()));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    // Nothing to remove is no failure.
    EXPECT_TRUE(item.unregisterItem());
}

TEST_F(XdgAutostartLoginItemTest, AnEntryTheDesktopWouldNotStartFromIsNotEnabled)
{
    const QString exec = "Exec=" + XdgAutostartLoginItem::execValue(program) + "\n";
    // Only the first entry counts as enabled. The next ones are hidden, switched off by GNOME's
    // key, of another type, in another group and without a command.
    const QList<std::pair<QString, LoginItem::Status>> cases {
        { "[Desktop Entry]\nType=Application\nName=S\n" + exec, LoginItem::Status::enabled },
        { "[Desktop Entry]\nType=Application\nName=S\nHidden=true\n" + exec, LoginItem::Status::notRegistered },
        { "[Desktop Entry]\nType=Application\nX-GNOME-Autostart-enabled=false\n" + exec,
            LoginItem::Status::notRegistered },
        { "[Desktop Entry]\nType=Link\n" + exec, LoginItem::Status::notRegistered },
        { "[Other Group]\nType=Application\n" + exec, LoginItem::Status::notRegistered },
        { "[Desktop Entry]\nType=Application\nExec=\n", LoginItem::Status::notRegistered },
        // The program was moved or deleted since the entry was written.
        { "[Desktop Entry]\nType=Application\nExec=" + dir.filePath("gone") + "\n", LoginItem::Status::notRegistered },
        { "not a desktop entry at all", LoginItem::Status::notRegistered },
    };
    for (const auto& [text, expected] : cases) {
        writeEntry(text);
        EXPECT_EQ(item.status(), expected) << text.toStdString();
    }
}

TEST_F(XdgAutostartLoginItemTest, ProgramPathsWithReservedCharactersSurviveTheEntrysEscapes)
{
    // An enabled status proves the round trip: had an escape been lost, the path read back would
    // name no file, and the status would be notRegistered as for a deleted program.
    for (const QString& name : { QStringLiteral("plain"), QStringLiteral("with space"), QStringLiteral("100%"),
             QStringLiteral("quote\"back\\slash"), QStringLiteral("dollar$tick`"), QStringLiteral("été") }) {
        const QString path = makeProgram(name);
        XdgAutostartLoginItem other(autostart(), path);
        ASSERT_TRUE(other.registerItem());
        EXPECT_EQ(other.status(), LoginItem::Status::enabled) << name.toStdString();
    }
    EXPECT_EQ(XdgAutostartLoginItem::execValue("/opt/a b/x"), "\"/opt/a b/x\"");
    // One backslash becomes four: quoting the argument doubles it, and the escaping of string
    // values in the entry doubles it again.
    EXPECT_EQ(XdgAutostartLoginItem::execValue("/opt/a\\b"), "\"/opt/a\\\\\\\\b\"");
    // A single % would start a field code in Exec, so it is doubled; it needs no quotes.
    EXPECT_EQ(XdgAutostartLoginItem::execValue("/opt/50%"), "/opt/50%%");
    EXPECT_EQ(XdgAutostartLoginItem::execProgram("/usr/bin/sayloren --flag"), "/usr/bin/sayloren");
}

TEST_F(XdgAutostartLoginItemTest, RegisterFailsWhenTheAutostartFolderCannotBeMade)
{
    // A plain file stands where a parent folder is needed, so creating the folder fails even for
    // root, whom missing permissions would not stop.
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    XdgAutostartLoginItem blocked(dir.filePath("blocked/autostart"), program);
    const Expected<void> outcome = blocked.registerItem();
    ASSERT_FALSE(outcome);
    EXPECT_FALSE(outcome.error().message.isEmpty());
    EXPECT_EQ(blocked.status(), LoginItem::Status::notRegistered);
}

} // namespace
