#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

class UserDefaults;

// Why the compiled models shipped with the application cannot be used; the text is the reason.
struct CompiledModelBundleValidationError
{
    QString reason;
    QString description() const { return reason; }
    bool operator==(const CompiledModelBundleValidationError&) const = default;
};

// "compiled-manifest.json" of the "CompiledModels" resource folder: the shipped entries with their
// digests and the model they were compiled for.
struct CompiledModelManifest
{
    struct File
    {
        QString name; // relative to the "CompiledModels" folder
        QString sha256; // lower-case hex; compared exactly
        bool operator==(const File&) const = default;
    };

    qint64 schemaVersion = 0;
    QString modelId;
    QList<File> files;

    // Every key is required; unknown keys are ignored.
    static std::optional<CompiledModelManifest> decode(const QByteArray& json);

    // SHA-256 in lower-case hex of a file's bytes, or of a folder's regular files in byte order of
    // their relative paths (path, 0x00, bytes, 0x00 each). None when the entry cannot be read.
    static std::optional<QString> itemDigest(const QString& path);

    // Checks the shipped compiled models for `expectedModelId` and answers their folder. A full check
    // hashes every listed entry and, when it passes, remembers the manifest in `defaults`; while the
    // same manifest and unchanged entries are seen again, only their presence is tested.
    static Expected<QString, CompiledModelBundleValidationError> verifyBundledModels(
        const QString& expectedModelId, const std::optional<QString>& resourceFolder, UserDefaults& defaults);

    static constexpr qint64 kReadChunkBytes = 1'048'576;
    static constexpr const char* kVerifiedKey = "compiledModelsVerifiedKey";
    // Sizes and modification times of the entries that passed the last full check.
    static constexpr const char* kVerifiedStampKey = "compiledModelsVerifiedStamp";
};
