/*
 * Decides whether the compiled models in a resource folder match their manifest, and returns their
 * folder or the reason for refusing them. The manifest is decoded, its schema and model id are
 * checked, and then the listed entries are hashed and compared with their recorded digests. Two
 * strings in the user defaults, a fingerprint of the manifest and a stamp of the entries' stat
 * data, let a later call skip the hashing. Digest and stamp list folders through the same sorted
 * walk, so neither depends on the order in which the file system returns names.
 */
#include "services/models/CompiledModelManifest.h"

#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace {
using Failure = CompiledModelBundleValidationError;

Unexpected<Failure> manifestFailure(const QString& reason)
{
    return unexpected(Failure { reason });
}

// Feeds the file in fixed chunks; a read error ends the file's data there. False when it cannot
// be opened.
bool addFileBytes(QCryptographicHash& hash, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray chunk;
    while (true) {
        // Reading in chunks keeps memory use at about 1 MiB however large a model file is.
        chunk = file.read(CompiledModelManifest::kReadChunkBytes);
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
    }
    return true;
}

struct FolderFile
{
    // Kept as bytes because the sort order is part of the digest: QString compares UTF-16 units,
    // which would put U+1F600 before U+FF01, while their UTF-8 bytes sort the other way round.
    QByteArray relativePath; // UTF-8
    QFileInfo info;
};

// Regular files below `folder` (hidden ones included, links not followed), in byte order of their
// relative paths.
std::optional<QList<FolderFile>> folderFiles(const QString& folder)
{
    // An unreadable folder gives nothing, which callers can tell from a readable folder without
    // files, an empty list.
    if (!QDir(folder).isReadable())
        return std::nullopt;
    // The trailing slash belongs to the prefix, so "/m/A/x/y.bin" below "/m/A" becomes "x/y.bin"
    // with no leading slash.
    const QString prefix = QDir(folder).absolutePath() + QLatin1Char('/');
    QList<FolderFile> files;
    QDirIterator it(prefix, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // QDir::System also lets pipes, sockets and devices through; dropping them here keeps the
        // hashing from opening one.
        if (!info.isFile() || info.isSymLink())
            continue;
        const QString relative = path.startsWith(prefix) ? path.mid(prefix.size()) : info.fileName();
        files.append({ relative.toUtf8(), info });
    }
    std::sort(files.begin(), files.end(),
        [](const FolderFile& a, const FolderFile& b) { return a.relativePath < b.relativePath; });
    return files;
}

// What stat tells of one entry: device, inode, size, modification and status-change times (to the
// nanosecond). Any replacement or rewrite of a file changes it.
QByteArray statLine(const QString& path)
{
    struct stat st
    { };
    // A path that cannot be examined still gets a line, "-", which no successful stat produces, so
    // its disappearance or return changes the stamp.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArrayLiteral("-");
    // The status-change time catches a file rewritten at the same size whose modification time was
    // then set back.
    return QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ' '
        + QByteArray::number(static_cast<qulonglong>(st.st_ino)) + ' ' + QByteArray::number(qint64(st.st_size)) + ' '
        + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ' '
        + QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_ctim.tv_nsec));
}

// A cheap picture of the listed entries that changes whenever a shipped file is replaced or
// rewritten, so an unchanged manifest alone does not vouch for changed files.
QString entriesStamp(const QDir& compiledModels, const QList<CompiledModelManifest::File>& entries)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto addLine = [&hash](const QByteArray& name, const QString& path) {
        hash.addData(name);
        // The zero byte marks where the name ends; without it, name "a1" with line "2 ..." would
        // hash the same as name "a" with line "12 ...".
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(statLine(path));
        hash.addData(QByteArrayView("\0", 1));
    };
    for (const CompiledModelManifest::File& entry : entries) {
        const QString path = compiledModels.filePath(entry.name);
        addLine(entry.name.toUtf8(), path);
        // A folder's own stat line does not change when a file inside is rewritten in place, so
        // its files get lines too. An unreadable folder adds none here; itemDigest is what reports
        // it as a failure.
        if (QFileInfo(path).isDir()) {
            for (const FolderFile& file : folderFiles(path).value_or(QList<FolderFile>()))
                addLine(file.relativePath, file.info.filePath());
        }
    }
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<QString> jsonString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}
} // namespace

// All or nothing: one wrong type anywhere gives no manifest, and the caller reports each such case
// as malformed.
std::optional<CompiledModelManifest> CompiledModelManifest::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();

    const QJsonValue version = root.value(QLatin1String("schemaVersion"));
    const double number = version.toDouble();
    // A whole number within the signed 64-bit range; 2^63 itself is out.
    if (!version.isDouble() || std::trunc(number) != number || number < -9.223372036854775808e18
        || number >= 9.223372036854775808e18)
        return std::nullopt;

    CompiledModelManifest manifest;
    manifest.schemaVersion = static_cast<qint64>(number);
    const std::optional<QString> modelId = jsonString(root, "modelId");
    const QJsonValue files = root.value(QLatin1String("files"));
    if (!modelId || !files.isArray())
        return std::nullopt;
    manifest.modelId = *modelId;
    for (const QJsonValue& value : files.toArray()) {
        if (!value.isObject())
            return std::nullopt;
        const std::optional<QString> name = jsonString(value.toObject(), "name");
        const std::optional<QString> sha256 = jsonString(value.toObject(), "sha256");
        if (!name || !sha256)
            return std::nullopt;
        manifest.files.append({ *name, *sha256 });
    }
    return manifest;
}

std::optional<QString> CompiledModelManifest::itemDigest(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A folder's digest covers names as well as contents, so renaming a file inside changes it,
    // while empty subfolders and links leave no trace. A single file's digest covers its bytes
    // alone, not its name.
    if (info.isDir()) {
        const std::optional<QList<FolderFile>> files = folderFiles(path);
        if (!files)
            return std::nullopt;
        for (const FolderFile& file : *files) {
            hash.addData(file.relativePath);
            hash.addData(QByteArrayView("\0", 1));
            if (!addFileBytes(hash, file.info.filePath()))
                return std::nullopt;
            hash.addData(QByteArrayView("\0", 1));
        }
    } else if (!addFileBytes(hash, path)) {
        return std::nullopt;
    }
    return QString::fromLatin1(hash.result().toHex());
}

Expected<QString, CompiledModelBundleValidationError> CompiledModelManifest::verifyBundledModels(
    const QString& expectedModelId, const std::optional<QString>& resourceFolder, UserDefaults& defaults)
{
    if (!resourceFolder)
        return manifestFailure(QStringLiteral("no app resource URL"));
    const QDir compiledModels(QDir(*resourceFolder).filePath(QStringLiteral("CompiledModels")));
    if (!compiledModels.exists())
        return manifestFailure(QStringLiteral("no compiled models in bundle"));

    QFile manifestFile(compiledModels.filePath(QStringLiteral("compiled-manifest.json")));
    if (!manifestFile.open(QIODevice::ReadOnly))
        return manifestFailure(QStringLiteral("manifest missing or unreadable"));
    const QByteArray manifestBytes = manifestFile.readAll();
    // On a read error readAll returns what it had so far, so the error state is checked before a
    // cut-off manifest can be taken for a malformed one.
    if (manifestFile.error() != QFileDevice::NoError)
        return manifestFailure(QStringLiteral("manifest missing or unreadable"));

    const std::optional<CompiledModelManifest> manifest = decode(manifestBytes);
    if (!manifest)
        return manifestFailure(QStringLiteral("manifest malformed"));
    if (manifest->schemaVersion != 1)
        return manifestFailure(QStringLiteral("manifest schema v%1 unsupported").arg(manifest->schemaVersion));
    if (manifest->modelId != expectedModelId) {
        return manifestFailure(
            QStringLiteral("bundle compiled for %1, loading %2").arg(manifest->modelId, expectedModelId));
    }

    // Hashes the raw bytes, not the decoded values, so even a change of whitespace in the manifest
    // leads to a full check.
    const QString fingerprint = manifest->modelId + QLatin1Char(':')
        + QString::fromLatin1(QCryptographicHash::hash(manifestBytes, QCryptographicHash::Sha256).toHex());
    const QString verifiedKey = QLatin1String(kVerifiedKey);
    const QString stampKey = QLatin1String(kVerifiedStampKey);
    const QString folder = compiledModels.path();
    // Taken before hashing, so a file replaced while the check runs is hashed again next time.
    const QString stamp = entriesStamp(compiledModels, manifest->files);

    // The short path needs both strings to match. A missing entry is reported at once, before
    // anything is hashed; a stamp that differs is no failure but falls through to the full check
    // below.
    if (defaults.string(verifiedKey) == fingerprint) {
        for (const File& entry : manifest->files) {
            if (!QFileInfo::exists(compiledModels.filePath(entry.name)))
                return manifestFailure(QStringLiteral("file %1 missing").arg(entry.name));
        }
        if (defaults.string(stampKey) == stamp)
            return folder;
    }

    QElapsedTimer elapsed;
    elapsed.start();
    // Stops at the first bad entry in manifest order. Nothing is stored on failure, so these files
    // do not take the short path next time on the strength of this run.
    for (const File& entry : manifest->files) {
        const QString path = compiledModels.filePath(entry.name);
        if (!QFileInfo::exists(path))
            return manifestFailure(QStringLiteral("file %1 missing").arg(entry.name));
        const std::optional<QString> digest = itemDigest(path);
        if (!digest)
            return manifestFailure(QStringLiteral("file %1 unreadable").arg(entry.name));
        if (*digest != entry.sha256)
            return manifestFailure(QStringLiteral("file %1 failed integrity check").arg(entry.name));
    }
    debugPrint("Compiled models verified in %lld ms", static_cast<long long>(elapsed.elapsed()));
    // Reached only when every listed entry has passed. One pair of keys holds only the last
    // manifest verified, so using two bundles in turn with the same defaults hashes in full at
    // each switch.
    defaults.setString(verifiedKey, fingerprint);
    defaults.setString(stampKey, stamp);
    return folder;
}
