#pragma once

#include "platform/AudioMLPackage.h"

#include <QPointer>
#include <QStringList>
#include <memory>

class HubClient;
class SerialQueue;
class SherpaOnnxLibrary;
template <typename Library> class OnDemandLibrary;

// The audio package on Linux: sherpa-onnx's C library runs the Silero voice-activity model shipped
// with the program and the Parakeet (NeMo transducer), SenseVoice and Paraformer models that it
// downloads from the model hub into its models folder. The library's work runs on worker threads.
class SherpaAudioMLPackage final : public AudioMLPackage
{
    Q_OBJECT
public:
    struct Locations
    {
        // libsherpa-onnx-c-api.so, with its ONNX runtime beside it.
        QString library;
        QString sileroModel;
    };
    // Where this build keeps the library and the Silero model.
    static Locations defaultLocations();

    // The model kinds of a model folder, as the library names their configurations.
    enum class ModelKind
    {
        parakeet,
        senseVoice,
        paraformer
    };
    // The files of a model folder the library is given; empty paths for parts the kind lacks.
    struct ModelFiles
    {
        QString encoder;
        QString decoder;
        QString joiner;
        QString model;
        QString tokens;
    };
    // The files of `kind` in `folder` ("tokens.txt" and each part as "<part>.int8.onnx" or "<part>.onnx",
    // the precision's own form first); none when one is missing.
    static std::optional<ModelFiles> findModelFiles(const QString& folder, ModelKind kind, EncoderPrecision precision);
    // The hub repository each model is downloaded from.
    static QString parakeetRepository(ParakeetVersion version);
    static QString fileModelRepository(bool paraformer);

    // The package over the library at `locations`, or why the library cannot be used. `hub` downloads
    // missing models; without it a missing model is reported as such.
    static Expected<std::unique_ptr<SherpaAudioMLPackage>> create(
        const Locations& locations, HubClient* hub, QObject* parent = nullptr);
    // The same package, whose library is opened on its worker when a request first needs it, so a
    // process that runs no on-device model never maps the library or its ONNX runtime. A library that
    // cannot be used fails each request with the reason.
    static std::unique_ptr<SherpaAudioMLPackage> createOpeningOnFirstUse(
        const Locations& locations, HubClient* hub, QObject* parent = nullptr);
    ~SherpaAudioMLPackage() override;

    // A recognizer over the model files in `folder`, loaded as `kind`: what the load methods use after
    // their download. Public so that a model folder can be checked on its own.
    QCoro::Task<Expected<std::shared_ptr<FileRecognizer>>> loadFileRecognizer(
        QString folder, ModelKind kind, EncoderPrecision precision);

    QCoro::Task<Expected<std::shared_ptr<VoiceActivityManager>>> makeVoiceActivityManager(
        VoiceActivityOptions options, ProgressHandler progress) override;
    QCoro::Task<Expected<QString>> downloadParakeetModels(
        ParakeetVersion version, EncoderPrecision precision, ProgressHandler progress) override;
    QCoro::Task<Expected<std::shared_ptr<ParakeetModels>>> loadParakeetModels(
        QString folder, ParakeetVersion version, ProgressHandler progress) override;
    std::shared_ptr<ParakeetRecognizer> makeParakeetRecognizer(std::shared_ptr<ParakeetModels> models) override;
    bool parakeetModelsExist(const QString& folder, ParakeetVersion version, EncoderPrecision precision) const override;
    bool fileModelExists(bool paraformer) const override;
    std::optional<QString> unavailableReason() const override;
    QCoro::Task<Expected<std::shared_ptr<FileRecognizer>>> loadSenseVoice(
        EncoderPrecision precision, ProgressHandler progress) override;
    QCoro::Task<Expected<std::shared_ptr<FileRecognizer>>> loadParaformer(
        EncoderPrecision precision, ProgressHandler progress) override;

private:
    SherpaAudioMLPackage(std::shared_ptr<OnDemandLibrary<SherpaOnnxLibrary>> library, const Locations& locations,
        HubClient* hub, QObject* parent);

    // Downloads what `kind` needs from `repository` into `folder` unless it is all there.
    QCoro::Task<Expected<void>> ensureModelFiles(
        QString repository, QString folder, ModelKind kind, EncoderPrecision precision, ProgressHandler progress);
    QCoro::Task<Expected<std::shared_ptr<FileRecognizer>>> loadFileModel(
        bool paraformer, EncoderPrecision precision, ProgressHandler progress);

    std::shared_ptr<OnDemandLibrary<SherpaOnnxLibrary>> m_library;
    QString m_libraryPath;
    QString m_sileroModel;
    QPointer<HubClient> m_hub;
    // Recognizers load and decode on one worker; voice activity has its own, so a model that loads
    // for seconds never holds up the speech spans of a window.
    std::shared_ptr<SerialQueue> m_queue;
    std::shared_ptr<SerialQueue> m_vadQueue;
};
