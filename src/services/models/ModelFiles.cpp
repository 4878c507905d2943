/*
 * Measures model folders and moves them about on disk. storageFigures adds up folders through
 * totalFileBytes, while the migration and the installation both move entries by renaming them.
 * Migration reports its outcome only in the log; installation returns an error to its caller.
 * During an installation the earlier model waits beside the destination until the new one has
 * passed its check there, so each step before that can be undone.
 */
#include "services/models/ModelFiles.h"

#include "platform/DiskSpace.h"
#include "platform/SystemLog.h"
#include "services/models/WhisperModelFolderValidator.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

namespace ModelFiles {

namespace {

// Removes whatever is at `path` (file or folder); true when nothing is left.
bool removeModelItem(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling link reads as absent and needs the second test. A link
    // to a folder goes to QFile::remove below, which deletes the link and leaves the folder it
    // points to alone.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

void modelFilesNote(const QString& text)
{
    Q_UNUSED(text);
    debugPrint("%s", qUtf8Printable(text));
}

bool moveModelItem(const QString& from, const QString& to)
{
    // Renaming does not replace something already at `to`, so callers have to check or clear that
    // place first.
    return QDir().rename(from, to);
}

} // namespace

qint64 totalFileBytes(const QString& path)
{
    const QFileInfo root(path);
    if (root.isSymLink())
        return 0;
    if (root.isFile())
        return root.size();
    if (!root.isDir())
        return 0;
    qint64 total = 0;
    QDirIterator it(
        path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // The QDir::Files filter lets links to files through, so they are dropped here. Linked
        // folders are not entered, as the iterator isn't told to follow links.
        if (!info.isSymLink() && info.isFile())
            total += info.size();
    }
    return total;
}

std::optional<StorageFigures> storageFigures(const QString& modelsFolder, const QStringList& modelFolders)
{
    const std::optional<qint64> free = ::availableDiskSpace(modelsFolder);
    if (!free)
        return std::nullopt;
    StorageFigures figures;
    figures.available = *free;
    QSet<QString> counted;
    for (const QString& folder : modelFolders) {
        // Folders are compared by their cleaned absolute path: "/m/a" and "/m/x/../a" both give
        // "/m/a" and count once.
        const QString canonical = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        if (counted.contains(canonical))
            continue;
        counted.insert(canonical);
        figures.used += totalFileBytes(canonical);
    }
    return figures;
}

void migrateLegacyWhisperModels(const QString& legacyFolder, const QString& destinationFolder)
{
    if (!QFileInfo::exists(legacyFolder)) {
        modelFilesNote(QStringLiteral("ℹ️ No legacy models in Documents — nothing to migrate"));
        return;
    }
    const auto fail = [&](const QString& why) {
        modelFilesNote(
            QStringLiteral("⚠️ Model migration failed: %1 — models will be re-downloaded to the data folder")
                .arg(why));
    };
    if (!QDir().mkpath(destinationFolder)) {
        fail(QStringLiteral("%1 could not be created").arg(destinationFolder));
        return;
    }
    const QDir legacy(legacyFolder);
    // The check at the top also passes for a plain file; this one passes only for a folder.
    if (!legacy.exists()) {
        fail(QStringLiteral("%1 could not be listed").arg(legacyFolder));
        return;
    }
    const QStringList names = legacy.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QDir destination(destinationFolder);
    for (const QString& name : names) {
        if (QFileInfo::exists(destination.filePath(name))) {
            modelFilesNote(QStringLiteral("   ℹ️ Model already exists at destination: ") + name);
            continue;
        }
        // Entries moved before a failure are gone from the legacy folder, so another run would go
        // on with the rest.
        if (!moveModelItem(legacy.filePath(name), destination.filePath(name))) {
            fail(QStringLiteral("%1 could not be moved").arg(name));
            return;
        }
        modelFilesNote(QStringLiteral("   ✅ Migrated model: ") + name);
    }
    modelFilesNote(QStringLiteral("✅ Model migration from Documents complete"));
}

Expected<QString, InstallError> installStagedModel(const QString& staged, const QString& destination, qint64 nowSeconds)
{
    // Tested before anything is moved, so an unusable download leaves the installed model
    // untouched.
    if (!WhisperModelFolderValidator::hasCoreArtifacts(staged))
        return unexpected(InstallError { QStringLiteral("Downloaded model files were incomplete."), true });

    const QFileInfo destinationInfo(destination);
    const QString parent = destinationInfo.absolutePath();
    if (!QDir().mkpath(parent))
        return unexpected(InstallError { QStringLiteral("%1 could not be created.").arg(parent) });

    std::optional<QString> archive;
    if (destinationInfo.exists() || destinationInfo.isSymLink()) {
        // A folder "base" replaced at second 1700000000 becomes "base.replaced-1700000000". If
        // that name is taken, a dash and the first eight characters of a new UUID are added.
        QString aside = QDir(parent).filePath(
            destinationInfo.fileName() + QStringLiteral(".replaced-") + QString::number(nowSeconds));
        if (QFileInfo::exists(aside))
            aside += u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
        if (!moveModelItem(destination, aside))
            return unexpected(InstallError { QStringLiteral("The installed model could not be moved aside.") });
        modelFilesNote(QStringLiteral("📦 Archived previous model before replacement: ") + aside);
        archive = aside;
    }

    // From here on a failure puts everything back: the staged files to the staging folder, the
    // earlier model to its place.
    const auto restore = [&](const QString& message, bool incomplete) -> Expected<QString, InstallError> {
        // The disk shows how far the swap got: only when the staged folder is gone are the files
        // at the destination the new ones. They go back first, and whatever still stands there is
        // removed, because the earlier model can't be renamed onto an occupied place.
        if (QFileInfo::exists(destination) && !QFileInfo::exists(staged))
            moveModelItem(destination, staged);
        if (archive) {
            if (QFileInfo::exists(destination))
                removeModelItem(destination);
            if (!moveModelItem(*archive, destination))
                modelFilesNote(QStringLiteral("⚠️ The earlier model stays at ") + *archive);
        }
        return unexpected(InstallError { message, incomplete });
    };

    if (!moveModelItem(staged, destination))
        return restore(QStringLiteral("The downloaded model could not be moved into place."), false);
    // Checked again in its final place while the earlier model still exists, so a failure can be
    // undone.
    const std::optional<QString> found = WhisperModelFolderValidator::findValidModelFolder(destination);
    if (!found)
        return restore(QStringLiteral("Staged model could not be installed."), true);
    // The new model is already in place, so a leftover copy costs only disk space and the
    // installation still succeeds.
    if (archive && !removeModelItem(*archive))
        modelFilesNote(QStringLiteral("⚠️ The replaced model could not be deleted: ") + *archive);
    return *found;
}

} // namespace ModelFiles
