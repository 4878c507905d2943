#pragma once

#include "platform/AudioMLPackage.h"
#include "services/recognition/ParaformerEngine.h"
#include "services/recognition/ParakeetEngine.h"
#include "services/recognition/SenseVoiceEngine.h"

#include <memory>

// What the SenseVoice and Paraformer engines share over the on-device audio package: one package
// call prepares the model, and the package reads the recording file itself. Each request that is not
// already served starts its own preparation; the one that ends last decides the state.
template <typename Interface> class PackageFileEngine : public Interface
{
public:
    bool isAvailable() const override { return m_isAvailable; }
    std::optional<QString> currentModelID() const override { return m_currentModelID; }
    void loadModel(const AIModel& model, LocalBatchEngine::LoadCompletion completion) override;
    // Whether the package's folder for the model is there.
    bool isModelCached(const QString& modelId) const override;
    QCoro::Task<Expected<WhisperTranscriptionResult>> transcribe(QByteArray audio) override;

protected:
    // `name` is the model family as the stage texts show it.
    PackageFileEngine(AudioMLPackage& package, QString name, bool paraformer, QObject* parent);
    // The result for the text the package recognized.
    virtual WhisperTranscriptionResult resultFor(const QString& recognized) const = 0;

private:
    QCoro::Task<> prepare(AIModel model, LocalBatchEngine::LoadCompletion completion);
    QString preparingStage() const;

    AudioMLPackage& m_package;
    const QString m_name;
    const bool m_paraformer;
    bool m_isAvailable = false;
    std::optional<QString> m_currentModelID;
    std::shared_ptr<AudioMLPackage::FileRecognizer> m_manager;
};

class PackageSenseVoiceEngine final : public PackageFileEngine<SenseVoiceEngine>
{
public:
    explicit PackageSenseVoiceEngine(AudioMLPackage& package, QObject* parent = nullptr);

protected:
    WhisperTranscriptionResult resultFor(const QString& recognized) const override;
};

class PackageParaformerEngine final : public PackageFileEngine<ParaformerEngine>
{
public:
    explicit PackageParaformerEngine(AudioMLPackage& package, QObject* parent = nullptr);

protected:
    WhisperTranscriptionResult resultFor(const QString& recognized) const override;
};
