/*
 * Checks the digest of files and folders and the verification of the compiled models that ship in
 * the app's resources. The fixture writes a resource folder with a manifest into the test
 * environment, and verify() runs the check against it with the fixture's own defaults store. A
 * passing check returns the folder and stores a fingerprint made of the model id and the SHA-256
 * of the manifest's bytes. The tests therefore watch two things: the reason given for a failure,
 * and whether the stored fingerprint changed.
 */
#include "services/models/CompiledModelManifest.h"

#include "platform/UserDefaults.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {
// Creates missing parent folders and replaces an existing file. The ASSERT macros need a function
// that returns void, and a failure leaves only this helper: the calling test goes on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Gives lower case hex, the form in which itemDigest returns digests.
QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Members are initialised in the order of declaration, so env has to stay first: the defaults
// store and both paths are made from it. The compiled folder does not exist until a test writes
// into it.
class CompiledModelsFixture : public ::testing::Test
{
protected:
    TestEnvironment env;
    UserDefaults defaults { env.path("defaults.json") };
    QString resources = env.path("resources");
    QString compiled = env.path("resources/CompiledModels");

    // Returns the exact bytes written, because the fingerprint is a hash of the raw manifest and
    // not of its parsed content. The extra "comment" key is there to show that unknown keys are
    // accepted.
    QByteArray writeManifest(const QJsonArray& files, const QString& modelId = "openai_whisper-small.en",
        const QJsonValue& schemaVersion = 1)
    {
        const QByteArray bytes = QJsonDocument(QJsonObject {
                                                   { "schemaVersion", schemaVersion },
                                                   { "modelId", modelId },
                                                   { "files", files },
                                                   { "comment", "ignored" },
                                               })
                                     .toJson();
        writeBytes(compiled + "/compiled-manifest.json", bytes);
        return bytes;
    }
    // One shipped file and one shipped folder, listed with their true digests.
    QByteArray shipModels()
    {
        writeBytes(compiled + "/ggml-small.en-encoder.bin", "encoder bytes");
        writeBytes(compiled + "/Decoder.mlmodelc/weights/weight.bin", "weights");
        writeBytes(compiled + "/Decoder.mlmodelc/model.mil", "program");
        // The entries take their digests from disk, so the three files above have to be written
        // first.
        return writeManifest({
            file("ggml-small.en-encoder.bin"),
            file("Decoder.mlmodelc"),
        });
    }
    // Without a digest, the entry gets that of the item as it is on disk at this moment. Tests of
    // a mismatch or of a missing file pass one themselves.
    QJsonObject file(const QString& name, std::optional<QString> digest = std::nullopt)
    {
        if (!digest)
            digest = CompiledModelManifest::itemDigest(compiled + "/" + name);
        return { { "name", name }, { "sha256", digest.value_or("") } };
    }
    // On success the result holds the path of the compiled models folder, on failure the error. A
    // missing resourceFolder falls back to the fixture's folder, so this helper cannot test a
    // check without resources.
    Expected<QString, CompiledModelBundleValidationError> verify(
        const QString& modelId = "openai_whisper-small.en", std::optional<QString> resourceFolder = {})
    {
        return CompiledModelManifest::verifyBundledModels(modelId, resourceFolder.value_or(resources), defaults);
    }
    // Turns success into a text as well, so that one string comparison covers both outcomes and a
    // failed test prints the actual reason.
    static QString reason(const Expected<QString, CompiledModelBundleValidationError>& result)
    {
        return result ? QStringLiteral("<passed>") : result.error().description();
    }
    std::optional<QString> storedFingerprint() const { return defaults.string(CompiledModelManifest::kVerifiedKey); }
};
} // namespace

TEST_F(CompiledModelsFixture, DigestOfFilesAndFolders)
{
    writeBytes(env.path("abc"), "abc");
    EXPECT_EQ(CompiledModelManifest::itemDigest(env.path("abc")),
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(CompiledModelManifest::itemDigest(env.path("missing")), std::nullopt);

    // Byte order of relative paths: upper case before lower case, a path before its extensions;
    // hidden files count.
    const QString folder = env.path("bundle");
    writeBytes(folder + "/b", "1");
    writeBytes(folder + "/B", "2");
    writeBytes(folder + "/a/x", "3");
    writeBytes(folder + "/a/x.y", "4");
    writeBytes(folder + "/a/.h", "5");
    QDir().mkpath(folder + "/empty");
    // The expected digest is built by hand. Each file adds its relative path, a zero byte, its
    // content and another zero byte, so "a/x" with content "3" adds a/x, 0, 3, 0. The zero bytes
    // keep a path and its content from running together. The folder "empty" adds nothing.
    QByteArray stream;
    for (const auto& [path, bytes] :
        { std::pair { "B", "2" }, { "a/.h", "5" }, { "a/x", "3" }, { "a/x.y", "4" }, { "b", "1" } }) {
        stream += QByteArray(path) + '\0' + bytes + '\0';
    }
    const std::optional<QString> digest = CompiledModelManifest::itemDigest(folder);
    EXPECT_EQ(digest, sha256Hex(stream));

    // Renaming a file changes the digest although no bytes changed.
    ASSERT_TRUE(QFile::rename(folder + "/a/x.y", folder + "/a/x.z"));
    // The new name keeps its place between "a/x" and "b", so the path text alone makes the
    // difference.
    EXPECT_NE(CompiledModelManifest::itemDigest(folder), digest);
}

// The first three checks build up the bundle step by step: no resource folder, no compiled folder,
// no manifest. After that a manifest exists and its content is what fails.
TEST_F(CompiledModelsFixture, ManifestAndBundleFailures)
{
    // Called directly, because verify() would replace the missing folder with the fixture's own.
    EXPECT_EQ(reason(CompiledModelManifest::verifyBundledModels("m", std::nullopt, defaults)), "no app resource URL");
    EXPECT_EQ(reason(verify()), "no compiled models in bundle");
    QDir().mkpath(compiled);
    EXPECT_EQ(reason(verify()), "manifest missing or unreadable");

    const auto manifestReason = [&](const QByteArray& json) {
        writeBytes(compiled + "/compiled-manifest.json", json);
        return reason(verify("m"));
    };
    // Types are checked strictly: a version given as text or as 1.5 is malformed, as is an entry
    // without a digest. A well formed manifest with version 2 or for another model gets a reason
    // of its own that names the value found.
    const struct
    {
        const char* json;
        const char* reason;
    } cases[] = {
        { "not json", "manifest malformed" },
        { R"([])", "manifest malformed" },
        { R"({"modelId": "m", "files": []})", "manifest malformed" },
        { R"({"schemaVersion": "1", "modelId": "m", "files": []})", "manifest malformed" },
        { R"({"schemaVersion": 1.5, "modelId": "m", "files": []})", "manifest malformed" },
        { R"({"schemaVersion": 1, "modelId": "m", "files": [{"name": "x"}]})", "manifest malformed" },
        { R"({"schemaVersion": 1, "files": []})", "manifest malformed" },
        { R"({"schemaVersion": 2, "modelId": "m", "files": []})", "manifest schema v2 unsupported" },
        { R"({"schemaVersion": 1, "modelId": "other", "files": []})", "bundle compiled for other, loading m" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(manifestReason(c.json), c.reason) << c.json;
    // None of the failures above may leave a fingerprint behind, or a later check could take the
    // quick path for a bundle that did not pass.
    EXPECT_EQ(storedFingerprint(), std::nullopt);

    // An empty list passes and is remembered.
    const QByteArray empty = R"({"schemaVersion": 1, "modelId": "m", "files": []})";
    EXPECT_EQ(manifestReason(empty), "<passed>");
    EXPECT_EQ(storedFingerprint(), "m:" + sha256Hex(empty));
}

// Each row puts one bad entry after a good one, so the reason must name the second entry and the
// check may not stop once the first has passed. The digest in upper case shows that digests are
// compared with regard to case.
TEST_F(CompiledModelsFixture, FullCheckFailuresNameTheEntry)
{
    shipModels();
    const QString encoderDigest = *CompiledModelManifest::itemDigest(compiled + "/ggml-small.en-encoder.bin");
    const struct
    {
        QJsonObject entry;
        const char* reason;
    } cases[] = {
        { file("gone.bin", encoderDigest), "file gone.bin missing" },
        { file("ggml-small.en-encoder.bin", encoderDigest.toUpper()),
            "file ggml-small.en-encoder.bin failed integrity check" },
        { file("Decoder.mlmodelc", encoderDigest), "file Decoder.mlmodelc failed integrity check" },
    };
    for (const auto& c : cases) {
        writeManifest({ file("ggml-small.en-encoder.bin"), c.entry });
        EXPECT_EQ(reason(verify()), c.reason);
    }
    EXPECT_EQ(storedFingerprint(), std::nullopt);
}

// Runs through the quick path that a stored fingerprint opens. The manifest stays the same
// throughout, so the fingerprint still matches and each change must be found by looking at the
// shipped items themselves. Every change starts from a passing check, which sets the state that
// the next check compares with.
TEST_F(CompiledModelsFixture, PassingCheckIsRememberedAndChangesAreStillSeen)
{
    const QByteArray manifest = shipModels();
    const auto first = verify();
    ASSERT_TRUE(first) << reason(first).toStdString();
    EXPECT_EQ(*first, compiled);
    EXPECT_EQ(storedFingerprint(), "openai_whisper-small.en:" + sha256Hex(manifest));
    EXPECT_TRUE(verify());

    // A shipped file replaced after a passing check, with the manifest unchanged, is hashed again.
    writeBytes(compiled + "/new-encoder", "tampered bytes");
    // QFile::rename does not overwrite an existing file, so the old one has to go first.
    ASSERT_TRUE(QFile::remove(compiled + "/ggml-small.en-encoder.bin"));
    ASSERT_TRUE(QFile::rename(compiled + "/new-encoder", compiled + "/ggml-small.en-encoder.bin"));
    EXPECT_EQ(reason(verify()), "file ggml-small.en-encoder.bin failed integrity check");
    // The failure keeps the earlier fingerprint.
    EXPECT_EQ(storedFingerprint(), "openai_whisper-small.en:" + sha256Hex(manifest));

    // So is a file rewritten in place inside a shipped folder.
    writeBytes(compiled + "/ggml-small.en-encoder.bin", "encoder bytes");
    // The right bytes are back, and this pass makes the restored state the one to compare with.
    ASSERT_TRUE(verify());
    QFile weights(compiled + "/Decoder.mlmodelc/weights/weight.bin");
    // ReadWrite opens the file without truncating it, and "WEIGHTS" is as long as "weights". The
    // size therefore stays at seven bytes, and a check that went by size alone would miss the
    // change.
    ASSERT_TRUE(weights.open(QIODevice::ReadWrite));
    const QDateTime modified = weights.fileTime(QFileDevice::FileModificationTime);
    weights.write("WEIGHTS");
    weights.setFileTime(modified.addSecs(60), QFileDevice::FileModificationTime);
    weights.close();
    EXPECT_EQ(reason(verify()), "file Decoder.mlmodelc failed integrity check");

    // A removed entry is noticed on the quick path too.
    writeBytes(compiled + "/Decoder.mlmodelc/weights/weight.bin", "weights");
    ASSERT_TRUE(verify());
    ASSERT_TRUE(QFile::remove(compiled + "/ggml-small.en-encoder.bin"));
    EXPECT_EQ(reason(verify()), "file ggml-small.en-encoder.bin missing");
}

// The quick path is open only to a fingerprint of this very model and manifest. The stored value
// is changed by hand here to stand for an earlier check of something else.
TEST_F(CompiledModelsFixture, AnotherManifestIsCheckedInFull)
{
    shipModels();
    ASSERT_TRUE(verify());
    // A fingerprint of another model, then another manifest of the same model: both hash again.
    defaults.setString(CompiledModelManifest::kVerifiedKey, "other-model:" + QString(64, '0'));
    // No real file has this digest, so the failure proves that the file was hashed and not passed
    // over.
    writeManifest({ file("ggml-small.en-encoder.bin", QString(64, 'a')) });
    EXPECT_EQ(reason(verify()), "file ggml-small.en-encoder.bin failed integrity check");
    // A failed check leaves even a fingerprint of another model in place; only a passing one
    // replaces it, as the last line shows.
    EXPECT_EQ(storedFingerprint(), "other-model:" + QString(64, '0'));

    const QByteArray changed = writeManifest({ file("Decoder.mlmodelc") });
    ASSERT_TRUE(verify());
    EXPECT_EQ(storedFingerprint(), "openai_whisper-small.en:" + sha256Hex(changed));
}
