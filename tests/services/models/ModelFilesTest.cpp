/*
 * Checks how a downloaded model folder is moved into place and how the size of model files is
 * added up. An installation first sets an existing model aside under a name ending in ".replaced-"
 * and a number, then puts the staged folder in its place and checks it. On success the old copy is
 * dropped, on failure it comes back.
 */
#include "services/models/ModelFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void putFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The marker keeps a missing file apart from an empty one, which matters for the test row with no
// bytes.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class InstallFixture : public testing::Test
{
protected:
    QString staged() const { return dir.filePath("staging/models/o/n/variant"); }
    QString destination() const { return dir.filePath("models/o/n/variant"); }
    // Lists the folder that holds the destination, so a copy set aside and left behind shows up
    // next to "variant".
    QStringList besideDestination() const
    {
        return QDir(dir.filePath("models/o/n")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
};

} // namespace

// After success only the new model may remain: no file of the old one, no set-aside copy, and no
// staged folder.
TEST_F(InstallFixture, ReplacesAnInstalledModelAndDropsTheOldCopy)
{
    putFile(destination() + "/ggml-old.bin", QByteArray(60'000, 'o'));
    putFile(staged() + "/ggml-new.bin", QByteArray(60'000, 'n'));

    const auto installed = ModelFiles::installStagedModel(staged(), destination(), 1'700'000'000);
    ASSERT_TRUE(installed.hasValue()) << installed.error().message.toStdString();
    EXPECT_EQ(*installed, destination());
    EXPECT_EQ(contentOf(destination() + "/ggml-new.bin"), QByteArray(60'000, 'n'));
    EXPECT_FALSE(QFileInfo::exists(destination() + "/ggml-old.bin"));
    EXPECT_EQ(besideDestination(), QStringList { "variant" });
    EXPECT_FALSE(QFileInfo::exists(staged()));
}

// The ten bytes at the top are too few to count as a model, so the search goes one folder down and
// the returned path ends in "inner".
TEST_F(InstallFixture, AModelInASingleSubfolderIsFoundThere)
{
    putFile(staged() + "/ggml-stub.bin", QByteArray(10, 's'));
    putFile(staged() + "/inner/ggml-new.bin", QByteArray(60'000, 'n'));
    const auto installed = ModelFiles::installStagedModel(staged(), destination(), 1);
    ASSERT_TRUE(installed.hasValue());
    EXPECT_EQ(*installed, destination() + "/inner");
}

TEST_F(InstallFixture, AFailedInstallationPutsTheInstalledModelBack)
{
    struct Case
    {
        const char* name;
        QByteArray stagedBytes;
        bool incomplete;
    };
    const Case cases[] = {
        // Passes the download check but is too small to be a model once in place.
        { "too small", QByteArray(1000, 'n'), true },
        { "empty", QByteArray(), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty folder, since the row before leaves an installed and a
        // staged model behind.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        putFile(destination() + "/ggml-old.bin", QByteArray(60'000, 'o'));
        putFile(staged() + "/ggml-new.bin", c.stagedBytes);
        // An archive name already taken from an earlier run in the same second.
        QDir().mkpath(destination() + ".replaced-7");

        const auto installed = ModelFiles::installStagedModel(staged(), destination(), 7);
        ASSERT_FALSE(installed.hasValue());
        EXPECT_EQ(installed.error().incomplete, c.incomplete);
        EXPECT_EQ(contentOf(destination() + "/ggml-old.bin"), QByteArray(60'000, 'o'));
        EXPECT_FALSE(QFileInfo::exists(destination() + "/ggml-new.bin"));
        // The taken name must neither stop the installation from setting the old model aside nor
        // be cleared away. What is left is that folder and the restored model.
        EXPECT_EQ(besideDestination(), (QStringList { "variant", "variant.replaced-7" }));
        // The staged files stay for the next attempt.
        EXPECT_EQ(contentOf(staged() + "/ggml-new.bin"), c.stagedBytes);
    }
}

// Folder "a" has 5000 + 70 = 5070 bytes, hidden file included, and "b" has 30. The link in "b"
// adds nothing, and "a/" is the same folder as "a", so the total is 5100 and not 10,100 or 10,170.
TEST(ModelFiles, CountsEveryFileBelowAFolderOnce)
{
    QTemporaryDir dir;
    putFile(dir.filePath("a/ggml-x.bin"), QByteArray(5000, 'x'));
    putFile(dir.filePath("a/deep/.hidden"), QByteArray(70, 'h'));
    putFile(dir.filePath("b/tokens.txt"), QByteArray(30, 't'));
    QFile::link(dir.filePath("a/ggml-x.bin"), dir.filePath("b/link.bin"));

    EXPECT_EQ(ModelFiles::totalFileBytes(dir.filePath("a")), 5070);
    EXPECT_EQ(ModelFiles::totalFileBytes(dir.filePath("a/ggml-x.bin")), 5000);
    EXPECT_EQ(ModelFiles::totalFileBytes(dir.filePath("absent")), 0);
    const auto figures
        = ModelFiles::storageFigures(dir.path(), { dir.filePath("a"), dir.filePath("b"), dir.filePath("a/") });
    ASSERT_TRUE(figures.has_value());
    EXPECT_EQ(figures->used, 5100);
}
