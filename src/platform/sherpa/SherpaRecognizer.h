#pragma once

#include "platform/sherpa/SherpaAudioMLPackage.h"
#include "platform/sherpa/SherpaOnnxApi.h"

#include <memory>
#include <vector>

class SerialQueue;
class SherpaOnnxLibrary;

// A loaded sherpa-onnx offline recognizer, destroyed through the library that made it, and the
// package's recognizers over it. Its work runs on the package's worker thread.
class SherpaRecognizer
{
public:
    // Loads the model files as `kind` on the calling (worker) thread, with the library as it opened.
    // The files are first loaded in a child process, as the library ends the process on some faults
    // of a model's files.
    static Expected<std::shared_ptr<const SherpaRecognizer>> load(
        const Expected<std::shared_ptr<const SherpaOnnxLibrary>>& opened, SherpaAudioMLPackage::ModelKind kind,
        SherpaAudioMLPackage::ModelFiles files);

    SherpaRecognizer(std::shared_ptr<const SherpaOnnxLibrary> library, const sherpa::OfflineRecognizer* recognizer);
    ~SherpaRecognizer();
    SherpaRecognizer(const SherpaRecognizer&) = delete;
    SherpaRecognizer& operator=(const SherpaRecognizer&) = delete;

    // The text of 16 kHz mono samples. Worker thread only.
    Expected<QString> recognize(const std::vector<float>& samples, bool withLanguageTag) const;

    // The package's recognizers, each running its work on `queue`.
    static std::shared_ptr<AudioMLPackage::ParakeetModels> parakeetModels(
        std::shared_ptr<const SherpaRecognizer> recognizer);
    // A recognizer over models from parakeetModels(); one that is not available for any others.
    static std::shared_ptr<AudioMLPackage::ParakeetRecognizer> parakeetRecognizer(
        const std::shared_ptr<AudioMLPackage::ParakeetModels>& models, std::shared_ptr<SerialQueue> queue);
    static std::shared_ptr<AudioMLPackage::FileRecognizer> fileRecognizer(
        std::shared_ptr<const SherpaRecognizer> recognizer, std::shared_ptr<SerialQueue> queue, bool withLanguageTag);

private:
    std::shared_ptr<const SherpaOnnxLibrary> m_library;
    const sherpa::OfflineRecognizer* m_recognizer;
};
