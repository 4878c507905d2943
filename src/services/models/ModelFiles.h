#pragma once

#include "core/Expected.h"

#include <QString>
#include <QStringList>
#include <optional>

// The file work of the model manager that needs no state of its own: storage figures, the move of
// older Whisper models, and putting a downloaded model in place. Every function may run on a worker
// thread.
namespace ModelFiles {

// Bytes of every regular file at or below `path` (symbolic links are not followed, so shared or
// looping links count nothing); 0 when nothing is there.
qint64 totalFileBytes(const QString& path);

struct StorageFigures
{
    // Free bytes of the volume that holds the models folder.
    qint64 available = 0;
    // Bytes of the files of the installed models.
    qint64 used = 0;
};
// None when the volume of `modelsFolder` cannot be read. `modelFolders` are the installed models'
// folders (and the package cache folders of installed on-device models); each counts once.
std::optional<StorageFigures> storageFigures(const QString& modelsFolder, const QStringList& modelFolders);

// Moves the Whisper models that older installations kept under `legacyFolder` into
// `destinationFolder`; a model already at the destination stays where it is. The first failure ends
// the move, and what was moved before it stays moved. The caller runs it once per user.
void migrateLegacyWhisperModels(const QString& legacyFolder, const QString& destinationFolder);

// Why a staged model could not be installed; `incomplete` when its files are not a usable model.
struct InstallError
{
    QString message;
    bool incomplete = false;
};

// Moves the staged model folder to `destination`. A model already there is moved aside first and
// brought back when anything after that fails, so a failed installation never loses the installed
// copy; it is deleted once the new model is in place. `nowSeconds` stamps the moved-aside folder.
// Returns the folder that holds the installed model (the destination or its single model subfolder).
Expected<QString, InstallError> installStagedModel(
    const QString& staged, const QString& destination, qint64 nowSeconds);

} // namespace ModelFiles
