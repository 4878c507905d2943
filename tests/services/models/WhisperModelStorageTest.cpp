/*
 * Checks how a model id becomes a folder name, a download name and a file name, and how a folder
 * on disk is judged to hold a usable model. The name tests compare lookups with fixed tables and
 * build one path under the data directory. The validator tests build small folder trees inside a
 * TestEnvironment and pass their paths on. Two strengths of answer run through them: the core
 * check is content with a non-empty model file, while the valid check also demands the minimum
 * size.
 */
#include "services/models/WhisperModelStorage.h"

#include "platform/AppPaths.h"
#include "services/models/WhisperModelFolderValidator.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using namespace WhisperModelStorage;

TEST(WhisperModelStorage, VariantNames)
{
    struct Case
    {
        const char* id;
        const char* folder;
        const char* download;
        const char* file;
    };
    // A bare id such as tiny.en gains the openai_whisper- prefix for its folder but stays bare as
    // the download name. A size suffix can go either way: small.en_244MB loses its suffix, while
    // the v20240930_turbo id gains _632MB.
    const Case cases[] = {
        { "tiny.en", "openai_whisper-tiny.en", "tiny.en", "ggml-tiny.en.bin" },
        { "large-v3", "openai_whisper-large-v3", "large-v3", "ggml-large-v3.bin" },
        { "openai_whisper-base", "openai_whisper-base", "openai_whisper-base", "ggml-base.bin" },
        { "openai_whisper-small.en_244MB", "openai_whisper-small.en", "openai_whisper-small.en", "ggml-small.en.bin" },
        { "openai_whisper-large-v3-v20240930_turbo", "openai_whisper-large-v3-v20240930_turbo_632MB",
            "openai_whisper-large-v3-v20240930_turbo_632MB", "ggml-large-v3-turbo-q5_0.bin" },
        { "distil-whisper_distil-large-v3", "distil-whisper_distil-large-v3_594MB",
            "distil-whisper_distil-large-v3_594MB", "ggml-distil-large-v3.bin" },
        { "openai_whisper-large-v3-turbo", "openai_whisper-large-v3_turbo_954MB", "openai_whisper-large-v3_turbo_954MB",
            "ggml-large-v3-turbo.bin" },
        // Outside the table and already prefixed: its own folder name.
        { "distil-whisper_other", "distil-whisper_other", "distil-whisper_other", "ggml-distil-whisper_other.bin" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(whisperVariantName(c.id), c.folder);
        EXPECT_EQ(whisperDownloadVariant(c.id), c.download);
        EXPECT_EQ(whisperModelFileName(c.id), c.file);
    }
}

TEST(WhisperModelStorage, SupportedIdsAndLocations)
{
    EXPECT_EQ(supportedWhisperDownloadIDs().size(), 16);
    EXPECT_EQ(supportedWhisperDownloadIDs().first(), "tiny.en");
    EXPECT_EQ(supportedWhisperDownloadIDs().last(), "distil-whisper_distil-large-v3_turbo_600MB");
    EXPECT_TRUE(isSupportedWhisperDownloadID("openai_whisper-small.en"));
    // Name lookup is more lenient than the support check: the table above resolves this suffixed
    // id to a folder, yet it does not count as a download id.
    EXPECT_FALSE(isSupportedWhisperDownloadID("openai_whisper-small.en_244MB"));
    EXPECT_FALSE(isSupportedWhisperDownloadID("parakeet-tdt-0.6b-v3"));

    TestEnvironment env;
    const QString w = QDir(AppPaths::dataDir()).filePath("WhisperModels");
    EXPECT_EQ(storageFolder(), w);
    const Repository repository = whisperModelRepository();
    // The layout is storage root, models, repository owner, repository name, then the folder name
    // that whisperVariantName gives for the id.
    EXPECT_EQ(installedVariantFolder("tiny.en"),
        w + "/models/" + repository.owner + "/" + repository.name + "/openai_whisper-tiny.en");
}

namespace {
class WhisperFolderFixture : public ::testing::Test
{
public:
    TestEnvironment env;

    // mkpath creates missing parents and also succeeds on a folder that exists, so nested trees
    // can be built in steps.
    QString folder(const QString& relative)
    {
        const QString path = env.path(relative);
        QDir().mkpath(path);
        return path;
    }
    // The parent folder must exist, since opening a QFile does not create it. resize sets the
    // length without writing model data, so name and size are what the checks have to go on. Being
    // static, it can be called from the captureless lambdas below.
    static void writeFile(const QString& path, qint64 bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(bytes));
    }
    QString modelFolder(const QString& relative, qint64 bytes = WhisperModelFolderValidator::kMinimumModelFileBytes)
    {
        const QString path = folder(relative);
        writeFile(path + "/ggml-small.en.bin", bytes);
        return path;
    }
};
} // namespace

TEST_F(WhisperFolderFixture, ChecksJudgeTheModelFile)
{
    using namespace WhisperModelFolderValidator;
    struct Case
    {
        const char* name;
        // Runs when the row's turn comes. The rows share one environment, so each uses its own
        // folder name to keep leftovers apart.
        std::function<QString(WhisperFolderFixture&)> make;
        bool valid;
        bool core;
    };
    const Case cases[] = {
        { "at the size floor", [](auto& f) { return f.modelFolder("a"); }, true, true },
        { "one byte short", [](auto& f) { return f.modelFolder("b", kMinimumModelFileBytes - 1); }, false, true },
        { "empty file", [](auto& f) { return f.modelFolder("c", 0); }, false, false },
        { "empty folder", [](auto& f) { return f.folder("d"); }, false, false },
        { "missing folder", [](auto& f) { return f.env.path("nowhere"); }, false, false },
        { "folder with the model's name",
            [](auto& f) {
                // A directory bearing the model's file name must not pass for the file, whatever
                // it contains.
                f.folder("e/ggml-small.en.bin/inner");
                writeFile(f.env.path("e/ggml-small.en.bin/inner/x"), 100'000);
                return f.env.path("e");
            },
            false, false },
        { "partial and misnamed files",
            [](auto& f) {
                // Near misses on the name: an extra ending, upper-case letters, a missing prefix
                // and a leading dot. Each file has content, so emptiness is not what fails the
                // core check.
                const QString p = f.folder("g");
                writeFile(p + "/ggml-small.en.bin.part", 100'000);
                writeFile(p + "/GGML-small.en.bin", 100'000);
                writeFile(p + "/small.en.bin", 100'000);
                writeFile(p + "/.ggml-small.en.bin", 100'000);
                return p;
            },
            false, false },
        { "link to a model file",
            [](auto& f) {
                // The size that counts is that of the link's target, which sits exactly at the
                // floor.
                const QString target = f.modelFolder("shipped");
                const QString p = f.folder("h");
                QFile::link(target + "/ggml-small.en.bin", p + "/ggml-small.en.bin");
                return p;
            },
            true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.make(*this);
        EXPECT_EQ(isValidModelFolder(path), c.valid);
        EXPECT_EQ(hasCoreArtifacts(path), c.core);
        // Completeness follows the core result, not the valid one: a file one byte short is
        // complete but not valid.
        EXPECT_EQ(isCompleteModelFolder(path), c.core);
    }
}

TEST_F(WhisperFolderFixture, SearchLooksAtTheRootThenOneLevelDown)
{
    using WhisperModelFolderValidator::findValidModelFolder;

    // Both folders qualify, which shows that the root wins over its subfolder.
    const QString root = modelFolder("root");
    modelFolder("root/sub");
    EXPECT_EQ(findValidModelFolder(root), root);

    folder("one");
    // The hidden folder holds a full-size model and is still skipped. This must be checked before
    // one/plain exists, as that folder gives the search a match.
    modelFolder("one/.hidden");
    EXPECT_EQ(findValidModelFolder(env.path("one")), std::nullopt);
    modelFolder("one/plain");
    EXPECT_EQ(findValidModelFolder(env.path("one")), env.path("one/plain"));

    modelFolder("deep/a/b");
    EXPECT_EQ(findValidModelFolder(env.path("deep")), std::nullopt);

    EXPECT_EQ(findValidModelFolder(env.path("missing")), std::nullopt);

    folder("files");
    // One byte is below the size floor, so the search applies the valid check rather than the core
    // one.
    writeFile(env.path("files/ggml-x.bin"), 1);
    EXPECT_EQ(findValidModelFolder(env.path("files")), std::nullopt);
}
