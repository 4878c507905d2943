#pragma once

#include "core/AIModel.h"
#include "core/Expected.h"

#include <QStringList>
#include <qcoro/qcorotask.h>

// What the model manager needs of the on-device audio package (Parakeet, SenseVoice, Paraformer):
// whether a model's files are in the package's cache, the preparation that downloads and loads a
// model, and the cache folders a model takes.
class AudioModelPackage
{
public:
    virtual ~AudioModelPackage() = default;

    // Whether the package runs the models of `backend`: Parakeet, SenseVoice and Paraformer.
    static bool runs(AIModelBackend backend);

    // Whether the model's files are present, so no download is needed. May run on any thread.
    virtual bool hasModelFiles(const AIModel& model) const = 0;
    // The package's cache folders of the model, for the storage figures. May run on any thread.
    virtual QStringList cacheFolders(const AIModel& model) const = 0;
    // Downloads the model when needed and loads it; a normal return means it is ready.
    virtual QCoro::Task<Expected<void>> prepareModel(AIModel model) = 0;
    // Why none of the package's models can run on this computer; nothing when they can.
    virtual std::optional<QString> unavailableReason() const = 0;
};

// The package as this build has it: not there. Every preparation fails in its own words.
class UnavailableAudioModelPackage final : public AudioModelPackage
{
public:
    bool hasModelFiles(const AIModel&) const override { return false; }
    QStringList cacheFolders(const AIModel&) const override { return {}; }
    QCoro::Task<Expected<void>> prepareModel(AIModel model) override;
    std::optional<QString> unavailableReason() const override;
};
