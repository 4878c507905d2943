#include "support/PrivacyTabStores.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "ui/dictionary/DictionaryPageModel.h"
#include "ui/settings/SetupBackupPage.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// What the open panel can hand an import besides a file: a named pipe nobody writes to, which a plain
// open waits on for ever; a device that never ends; a folder. Each is refused at once and changes
// nothing, whichever page imports it.
TEST(ImportFilesTest, WhatIsNoFileIsRefusedAtOnceAndChangesNothing)
{
    TestEnvironment env;
    PrivacyTabStores profile { env.path("profile"), env.clock() };
    const QString pipe = env.path("waiting.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = env.path("folder.json");
    ASSERT_TRUE(QDir().mkpath(folder));

    SetupBackupPage setupPage(profile.backups, profile.files);
    QStringList reports;
    QObject::connect(&setupPage, &SetupBackupPage::reported, [&reports](const QString& text) { reports << text; });
    DictionaryPageModel dictionaryPage(profile.dictionary, env.clock());
    const QList<WordReplacement> replacementsBefore = profile.dictionary.wordReplacements();
    const QStringList fillersBefore = profile.fillerWords.customFillers();

    const struct
    {
        QString path;
        QString name;
    } chosen[] = { { pipe, "waiting.json" }, { "/dev/zero", "zero" }, { folder, "folder.json" } };
    for (const auto& c : chosen) {
        SCOPED_TRACE(c.path.toStdString());
        reports.clear();
        setupPage.importSetupFrom(c.path);
        EXPECT_EQ(reports,
            QStringList(
                QStringLiteral("Import failed: \"%1\": it is a folder, a device or a pipe, not a file.").arg(c.name)));
        EXPECT_EQ(setupPage.commandQuestion(), nullptr);
        EXPECT_EQ(dictionaryPage.importDictionaryFile(c.path),
            QStringLiteral("Couldn't import \"%1\": it is a folder, a device or a pipe, not a file.").arg(c.name));
    }
    EXPECT_EQ(profile.dictionary.wordReplacements(), replacementsBefore);
    EXPECT_EQ(profile.fillerWords.customFillers(), fillersBefore);
}

} // namespace
