#pragma once

#include "platform/WhisperPackage.h"

#include <QByteArray>
#include <QStringList>
#include <memory>
#include <vector>
#include <whisper.h>

class SerialQueue;
class WhisperCppLibrary;
template <typename Library> class OnDemandLibrary;

// The parameters of one whisper.cpp decode and the storage its pointers refer to; not copyable, as
// the parameters point into it.
struct WhisperCppDecodeParams
{
    whisper_full_params params {};
    QByteArray language;
    std::vector<whisper_token> promptTokens;
    std::vector<whisper_token> suppressTokens;

    WhisperCppDecodeParams() = default;
    WhisperCppDecodeParams(const WhisperCppDecodeParams&) = delete;
    WhisperCppDecodeParams& operator=(const WhisperCppDecodeParams&) = delete;
};

// The Whisper package on Linux: whisper.cpp's library loads a model folder's ggml file and decodes
// on one worker thread; every answer comes back on the awaiting thread.
class WhisperCppPackage final : public WhisperPackage
{
    Q_OBJECT
public:
    explicit WhisperCppPackage(std::shared_ptr<const WhisperCppLibrary> library, QObject* parent = nullptr);
    // Opens the first of `candidates` that loads (WhisperCppLibrary::loadFirst) on its worker when a
    // model is first loaded, so a process that never runs Whisper never maps it. Without a usable one,
    // each load fails with the reasons.
    explicit WhisperCppPackage(QStringList candidates, QObject* parent = nullptr);
    ~WhisperCppPackage() override;

    // The model file of a folder: the first "ggml-*.bin" by name, else the first "*.bin"; empty when
    // there is none.
    static QString findModelFile(const QString& folder);

    // How many threads a decode runs on, given the processor's physical cores and the processors
    // this process may run on (each 0 when unknown).
    static int decodingThreads(int physicalCores, int usableProcessors);
    // The processors the calling thread may run on (its affinity); 0 when unknown.
    static int usableProcessors();

    // The library's defaults with `options` applied, for a model that is multilingual or English only.
    static std::unique_ptr<WhisperCppDecodeParams> decodeParams(
        const WhisperCppLibrary& library, bool multilingual, const DecodingOptions& options);

    QCoro::Task<Expected<std::shared_ptr<Pipeline>>> loadPipeline(PipelineOptions options) override;

private:
    std::shared_ptr<OnDemandLibrary<WhisperCppLibrary>> m_library;
    std::shared_ptr<SerialQueue> m_queue;
};
