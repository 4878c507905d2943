/*
 * Works out folder paths and file names for Whisper models from fixed tables and string rules;
 * nothing here checks that a path exists or creates it. An id first goes through
 * whisperVariantName(), and both the installed folder and the model file name are derived from
 * that result, so different ids of one variant end at the same folder and file. The path functions
 * build on each other, from the storage folder down to the variant folder.
 */
#include "services/models/WhisperModelStorage.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <array>

namespace WhisperModelStorage {

namespace {
// Several ids that stand for one variant.
struct VariantRow
{
    std::array<const char*, 3> ids; // unused slots are null
    const char* variant;
};

// Tried in order; both the variant folder and the download variant come from these rows.
const std::array<VariantRow, 5> kVariantRows { {
    { { "distil-whisper_distil-large-v3", nullptr, nullptr }, "distil-whisper_distil-large-v3_594MB" },
    { { "openai_whisper-large-v3-v20240930_turbo", "openai_whisper-large-v3-v20240930_turbo_632MB", nullptr },
        "openai_whisper-large-v3-v20240930_turbo_632MB" },
    { { "openai_whisper-small.en", "openai_whisper-small.en_244MB", nullptr }, "openai_whisper-small.en" },
    { { "distil-whisper_distil-large-v3_turbo", "distil-whisper_distil-large-v3_turbo_600MB", nullptr },
        "distil-whisper_distil-large-v3_turbo_600MB" },
    { { "openai_whisper-large-v3-turbo", "openai_whisper-large-v3_turbo", "openai_whisper-large-v3_turbo_954MB" },
        "openai_whisper-large-v3_turbo_954MB" },
} };

// Variant folders whose ggml file is not "ggml-" + the folder name without its prefix.
const std::array<std::pair<const char*, const char*>, 4> kModelFileOfVariant { {
    // The slim turbo is the quantized build of the turbo model.
    { "openai_whisper-large-v3-v20240930_turbo_632MB", "ggml-large-v3-turbo-q5_0.bin" },
    { "openai_whisper-large-v3_turbo_954MB", "ggml-large-v3-turbo.bin" },
    { "distil-whisper_distil-large-v3_594MB", "ggml-distil-large-v3.bin" },
    { "distil-whisper_distil-large-v3_turbo_600MB", "ggml-distil-large-v3-turbo.bin" },
} };

const QLatin1String kOpenAIPrefix("openai_whisper-");
// Shorter than the "distil-whisper_" that the table's ids begin with, so it covers those as well.
const QLatin1String kDistilPrefix("distil-");

// Exact, case-sensitive lookup; null when no row lists the id, which leaves the fallback to the
// caller. The pointer refers to a string literal and stays valid.
const char* variantOfRow(const QString& modelId)
{
    for (const VariantRow& row : kVariantRows) {
        for (const char* id : row.ids) {
            // The null test must come first: an empty id would compare equal to an unused slot and
            // wrongly get that row's variant.
            if (id && modelId == QLatin1String(id))
                return row.variant;
        }
    }
    return nullptr;
}
} // namespace

Repository whisperModelRepository()
{
    return { QStringLiteral("ggerganov"), QStringLiteral("whisper.cpp") };
}

QString legacyHubFolderName()
{
    return QStringLiteral("huggingface");
}

QString storageFolder()
{
    return QDir(AppPaths::dataDir()).filePath(QStringLiteral("WhisperModels"));
}

QString repositoryFolder(const QString& base)
{
    // With base "/data" this gives "/data/ggerganov/whisper.cpp".
    const Repository repository = whisperModelRepository();
    return QDir(base).filePath(repository.owner + QLatin1Char('/') + repository.name);
}

QString modelsRepositoryFolder(const QString& base)
{
    return repositoryFolder(QDir(base).filePath(QStringLiteral("models")));
}

QString installedModelsFolder()
{
    return modelsRepositoryFolder(storageFolder());
}

QString installedVariantFolder(const QString& modelId)
{
    // For "small" the path ends in "models/ggerganov/whisper.cpp/openai_whisper-small".
    return QDir(installedModelsFolder()).filePath(whisperVariantName(modelId));
}

const QStringList& supportedWhisperDownloadIDs()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // returned reference.
    static const QStringList ids {
        QStringLiteral("tiny.en"),
        QStringLiteral("tiny"),
        QStringLiteral("base.en"),
        QStringLiteral("base"),
        QStringLiteral("small.en"),
        QStringLiteral("small"),
        QStringLiteral("medium.en"),
        QStringLiteral("medium"),
        QStringLiteral("large-v3"),
        QStringLiteral("openai_whisper-base"),
        QStringLiteral("distil-whisper_distil-large-v3"),
        QStringLiteral("openai_whisper-large-v3-turbo"),
        QStringLiteral("openai_whisper-large-v3-v20240930_turbo"),
        QStringLiteral("openai_whisper-small.en"),
        QStringLiteral("distil-whisper_distil-large-v3_turbo"),
        QStringLiteral("distil-whisper_distil-large-v3_turbo_600MB"),
    };
    return ids;
}

bool isSupportedWhisperDownloadID(const QString& modelId)
{
    // Narrower than the variant table: "openai_whisper-large-v3-v20240930_turbo_632MB" has a row
    // there but is not accepted here.
    return supportedWhisperDownloadIDs().contains(modelId);
}

QString whisperVariantName(const QString& modelId)
{
    if (const char* variant = variantOfRow(modelId))
        return QLatin1String(variant);
    // An id that already has a prefix is its own folder name; adding another would point to a
    // different folder.
    if (modelId.startsWith(kDistilPrefix) || modelId.startsWith(kOpenAIPrefix))
        return modelId;
    // A bare id gets the prefix: "small.en" becomes "openai_whisper-small.en", the same folder as
    // the prefixed id.
    return kOpenAIPrefix + modelId;
}

QString whisperDownloadVariant(const QString& modelId)
{
    if (const char* variant = variantOfRow(modelId))
        return QLatin1String(variant);
    // Unlike whisperVariantName(), no prefix is added: "tiny" stays "tiny" here, while its folder
    // is "openai_whisper-tiny".
    return modelId;
}

QString whisperModelFileName(const QString& modelId)
{
    // The file table is keyed by variant, not by id, so its keys must match the variants in
    // kVariantRows. "openai_whisper-large-v3-turbo" first becomes
    // "openai_whisper-large-v3_turbo_954MB", which then gives "ggml-large-v3-turbo.bin".
    const QString variant = whisperVariantName(modelId);
    for (const auto& [folder, file] : kModelFileOfVariant) {
        if (variant == QLatin1String(folder))
            return QLatin1String(file);
    }
    QString base = variant;
    if (base.startsWith(kOpenAIPrefix))
        base.remove(0, kOpenAIPrefix.size());
    // "openai_whisper-base" gives "ggml-base.bin". The result has to keep the "ggml-*.bin" form,
    // the only one WhisperModelFolderValidator looks for.
    return QStringLiteral("ggml-%1.bin").arg(base);
}

} // namespace WhisperModelStorage
