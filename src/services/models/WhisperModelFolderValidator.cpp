#include "services/models/WhisperModelFolderValidator.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <functional>

namespace WhisperModelFolderValidator {

namespace {
// Regular files (links followed) named like a ggml model directly inside `folder`; an entry of
// another kind, such as a folder or a partial ".bin.part", is no model file.
QFileInfoList modelFileCandidates(const QString& folder)
{
    QDir dir(folder);
    dir.setNameFilters({ QStringLiteral("ggml-*.bin") });
    dir.setFilter(QDir::Files | QDir::CaseSensitive);
    dir.setSorting(QDir::Name);
    return dir.entryInfoList();
}

bool anyModelFile(const QString& folder, const std::function<bool(const QFileInfo&)>& passes)
{
    const QFileInfoList candidates = modelFileCandidates(folder);
    return std::any_of(candidates.begin(), candidates.end(), passes);
}
} // namespace

bool isValidModelFolder(const QString& folder)
{
    return anyModelFile(folder, [](const QFileInfo& file) { return file.size() >= kMinimumModelFileBytes; });
}

std::optional<QString> findValidModelFolder(const QString& root)
{
    if (isValidModelFolder(root))
        return root;
    // Listing order, unsorted; hidden entries are skipped by default.
    const QFileInfoList entries = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (isValidModelFolder(entry.filePath()))
            return entry.filePath();
    }
    return std::nullopt;
}

bool hasCoreArtifacts(const QString& folder)
{
    return anyModelFile(folder, [](const QFileInfo& file) { return file.isFile() && file.size() > 0; });
}

bool isCompleteModelFolder(const QString& folder)
{
    return hasCoreArtifacts(folder);
}

} // namespace WhisperModelFolderValidator
