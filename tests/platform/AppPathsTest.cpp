/*
 * Checks that AppPaths works out its folders from the XDG environment variables on each call. The
 * test points the variables into a temporary folder, compares the paths, then points two of them
 * elsewhere and compares again.
 */
#include "platform/AppPaths.h"

#include "support/ScopedVariable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

TEST(AppPathsTest, FoldersFollowTheXdgVariablesAtEachCall)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir().mkdir(root.filePath("runtime")));
    // Mode 0700 is what the XDG base directory rules ask of the runtime folder; a plain mkdir
    // leaves the mode to the umask.
    QFile::setPermissions(root.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const ScopedVariable config("XDG_CONFIG_HOME", encoded(root.filePath("config")).constData());
    const ScopedVariable data("XDG_DATA_HOME", encoded(root.filePath("data")).constData());
    const ScopedVariable runtime("XDG_RUNTIME_DIR", encoded(root.filePath("runtime")).constData());
    EXPECT_EQ(AppPaths::configDir(), root.filePath("config/Sayloren"));
    EXPECT_EQ(AppPaths::dataDir(), root.filePath("data/Sayloren"));
    EXPECT_EQ(AppPaths::recordingsDir(), root.filePath("data/Sayloren/Recordings"));
    EXPECT_EQ(AppPaths::runtimeDir(), root.filePath("runtime/sayloren"));
    // The runtime folder is made on first use and is the user's alone.
    struct stat info
    { };
    ASSERT_EQ(::stat(encoded(root.filePath("runtime/sayloren")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Nothing is reset between the two rounds, so a path cached by the first calls would show up
    // here as the old folder.
    const ScopedVariable otherConfig("XDG_CONFIG_HOME", encoded(root.filePath("xdg-config")).constData());
    const ScopedVariable otherData("XDG_DATA_HOME", encoded(root.filePath("xdg-data")).constData());
    EXPECT_EQ(AppPaths::configDir(), root.filePath("xdg-config/Sayloren"));
    EXPECT_EQ(AppPaths::dataDir(), root.filePath("xdg-data/Sayloren"));
}

} // namespace
