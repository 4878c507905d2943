#pragma once

#include "platform/AudioMLPackage.h"
#include "services/models/AudioModelPackage.h"
#include "services/recognition/LocalBatchEngine.h"

#include <QPointer>

// The on-device audio package as the model manager sees it: the files-present checks are the
// package's own, the storage figures count its cache folders, and a preparation is handed to the
// model's engine, whose preparation downloads and loads the model.
class EngineAudioModelPackage final : public AudioModelPackage
{
public:
    struct Engines
    {
        LocalBatchEngine* parakeet;
        LocalBatchEngine* senseVoice;
        LocalBatchEngine* paraformer;
    };

    explicit EngineAudioModelPackage(AudioMLPackage& package);

    // The engines exist after the model manager; until they are given, a preparation fails.
    void setEngines(Engines engines);

    bool hasModelFiles(const AIModel& model) const override;
    QStringList cacheFolders(const AIModel& model) const override;
    QCoro::Task<Expected<void>> prepareModel(AIModel model) override;
    std::optional<QString> unavailableReason() const override { return m_package.unavailableReason(); }

private:
    AudioMLPackage& m_package;
    QPointer<LocalBatchEngine> m_parakeet;
    QPointer<LocalBatchEngine> m_senseVoice;
    QPointer<LocalBatchEngine> m_paraformer;
};
