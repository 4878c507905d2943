#pragma once

#include <QString>
#include <QStringList>

// Where Whisper models live on disk and how a model id names its variant folder, its download
// variant and its model file. The model manager, the download and the move of older models share
// these names.
namespace WhisperModelStorage {

// The model-hub repository the Whisper models come from; owner and name are also two folder levels
// below the storage folder's "models" and below a download base.
struct Repository
{
    QString owner;
    QString name;
    QString id() const { return owner + QLatin1Char('/') + name; }
};
Repository whisperModelRepository();

// The folder the hub download client used by default; older installations kept models under it.
QString legacyHubFolderName();

// The Whisper model storage: "WhisperModels" in the app's data folder.
QString storageFolder();
// base/owner/name: where the repository's variant folders sit below a storage or download base.
QString repositoryFolder(const QString& base);
// base/models/owner/name: where the variant folders sit below a base that keeps repositories in
// "models", as the storage folder, a staging folder and the older hub folders do.
QString modelsRepositoryFolder(const QString& base);
// storageFolder()/models/owner/name: the parent of the installed variant folders.
QString installedModelsFolder();
// Where the variant of `modelId` is installed.
QString installedVariantFolder(const QString& modelId);

// The model ids of the Whisper road, in catalog order.
const QStringList& supportedWhisperDownloadIDs();
bool isSupportedWhisperDownloadID(const QString& modelId);

// The name of the model's variant folder.
QString whisperVariantName(const QString& modelId);
// The variant name handed to the download and kept in the staging record.
QString whisperDownloadVariant(const QString& modelId);
// The single ggml model file that a variant folder holds (e.g. "ggml-small.en.bin").
QString whisperModelFileName(const QString& modelId);

} // namespace WhisperModelStorage
