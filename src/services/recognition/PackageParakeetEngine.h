#pragma once

#include "platform/AudioMLPackage.h"
#include "services/recognition/ParakeetEngine.h"

#include <QMap>
#include <memory>

// The Parakeet engine over the on-device audio package: one preparation at a time (download when
// missing, load, check), requests for the model being prepared wait for it, requests for another
// model are told to retry.
class PackageParakeetEngine final : public ParakeetEngine
{
    Q_OBJECT
public:
    using ModelVersion = AudioMLPackage::ParakeetVersion;

    explicit PackageParakeetEngine(AudioMLPackage& package, QObject* parent = nullptr);

    // The package version of a catalog model id; none when the id is not a Parakeet model.
    static std::optional<ModelVersion> modelVersion(const QString& modelId);

    bool isAvailable() const override { return m_isAvailable; }
    std::optional<QString> currentModelID() const override { return m_currentModelID; }
    void loadModel(const AIModel& model, LoadCompletion completion) override;
    bool isModelCached(const QString& modelId) const override;
    QCoro::Task<Expected<WhisperTranscriptionResult>> transcribe(QByteArray audio) override;
    QCoro::Task<Expected<WhisperTranscriptionResult>> transcribeSamples(QList<float> samples) override;

private:
    QCoro::Task<> prepare(AIModel model, ModelVersion version);
    void finishPreparation(const QString& modelId, const Expected<void>& result);
    void resolvePendingCompletions(const QString& modelId, const Expected<void>& result);
    void applyProgress(const AudioMLPackage::Progress& report);
    void setAvailable(bool available);

    AudioMLPackage& m_package;
    bool m_isAvailable = false;
    std::optional<QString> m_currentModelID;
    std::shared_ptr<AudioMLPackage::ParakeetRecognizer> m_recognizer;
    std::optional<ModelVersion> m_loadedVersion;
    bool m_loadTaskRunning = false;
    QMap<QString, QList<LoadCompletion>> m_pendingCompletions;
    // Request order across model ids, so superseded callers are told in the order they asked.
    QStringList m_pendingOrder;
};
