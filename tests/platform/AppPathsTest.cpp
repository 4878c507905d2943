#include "platform/AppPaths.h"

#include "support/ScopedVariable.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(AppPathsTest, GivenFoldersHoldEverythingAndAnEmptySetReturnsToTheXdgFolders)
{
    QTemporaryDir root;
    AppPaths::setFolders({ root.filePath("config"), root.filePath("data"), root.filePath("runtime") });
    EXPECT_EQ(AppPaths::configDir(), root.filePath("config"));
    EXPECT_EQ(AppPaths::dataDir(), root.filePath("data"));
    EXPECT_EQ(AppPaths::recordingsDir(), root.filePath("data/Recordings"));
    EXPECT_EQ(AppPaths::runtimeDir(), root.filePath("runtime"));
    // The runtime folder is made on first use and is the user's alone.
    struct stat info
    { };
    ASSERT_EQ(::stat(QFile::encodeName(root.filePath("runtime")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    AppPaths::setFolders({});
    const ScopedVariable config("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("xdg-config")).constData());
    const ScopedVariable data("XDG_DATA_HOME", QFile::encodeName(root.filePath("xdg-data")).constData());
    EXPECT_EQ(AppPaths::configDir(), root.filePath("xdg-config/Sayloren"));
    EXPECT_EQ(AppPaths::dataDir(), root.filePath("xdg-data/Sayloren"));
}

} // namespace
