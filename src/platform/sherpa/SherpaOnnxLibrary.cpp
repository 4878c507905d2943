/*
 * Opens the speech library at run time and fills the table of functions through which the package
 * calls it. The checks build on each other: the file exists, it opens, it can tell its version,
 * the version is the pinned one, and every function in the table resolves. The caller gets either
 * a complete table behind a pointer to const or an error that says which check failed, never a
 * partly filled table.
 */
#include "platform/sherpa/SherpaOnnxLibrary.h"

#include "platform/DynamicLibrary.h"

#include <QFileInfo>

Expected<std::shared_ptr<const SherpaOnnxLibrary>> SherpaOnnxLibrary::load(const QString& path)
{
    // A folder at this path counts as missing too, while a symbolic link to a file passes.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return unexpected(Error(QStringLiteral("The sherpa-onnx library is not installed (looked for %1).").arg(path)));

    // Never closed: the ONNX runtime keeps threads and static state that must outlive every caller.
    Expected<DynamicLibrary> handle = DynamicLibrary::open(path);
    if (!handle) {
        return unexpected(
            Error(QStringLiteral("The sherpa-onnx library could not be loaded: %1").arg(handle.error().message)));
    }

    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<SherpaOnnxLibrary> library(new SherpaOnnxLibrary);
    library->m_path = path;
    sherpa::Api& api = library->m_api;
    if (!handle->resolve("SherpaOnnxGetVersionStr", api.GetVersionStr)) {
        return unexpected(Error(QStringLiteral("The file %1 is not the sherpa-onnx library.").arg(path)));
    }
    // The version is settled before the other functions are looked up, so a library of another
    // version is reported as that and not as one that lacks a function.
    const char* version = api.GetVersionStr();
    library->m_version = QString::fromLatin1(version ? version : "");
    // The text must match exactly: "1.13.9" is refused just as "1.12.0" is. A null version has
    // become an empty string by now, fails here and is shown as "unknown".
    if (library->m_version != QLatin1String(sherpa::kPinnedVersion)) {
        return unexpected(Error(QStringLiteral("The sherpa-onnx library is version %1; this build needs version %2.")
                                    .arg(library->m_version.isEmpty() ? QStringLiteral("unknown") : library->m_version,
                                        QLatin1String(sherpa::kPinnedVersion))));
    }

    // The results of these lookups are not tested one by one; firstMissing() below answers for all
    // of them. A function added to Api needs its line here, or its pointer stays null.
    handle->resolve("SherpaOnnxCreateVoiceActivityDetector", api.CreateVoiceActivityDetector);
    handle->resolve("SherpaOnnxDestroyVoiceActivityDetector", api.DestroyVoiceActivityDetector);
    handle->resolve("SherpaOnnxVoiceActivityDetectorAcceptWaveform", api.VoiceActivityDetectorAcceptWaveform);
    handle->resolve("SherpaOnnxVoiceActivityDetectorEmpty", api.VoiceActivityDetectorEmpty);
    handle->resolve("SherpaOnnxVoiceActivityDetectorPop", api.VoiceActivityDetectorPop);
    handle->resolve("SherpaOnnxVoiceActivityDetectorFront", api.VoiceActivityDetectorFront);
    handle->resolve("SherpaOnnxDestroySpeechSegment", api.DestroySpeechSegment);
    handle->resolve("SherpaOnnxVoiceActivityDetectorReset", api.VoiceActivityDetectorReset);
    handle->resolve("SherpaOnnxVoiceActivityDetectorFlush", api.VoiceActivityDetectorFlush);
    handle->resolve("SherpaOnnxCreateOfflineRecognizer", api.CreateOfflineRecognizer);
    handle->resolve("SherpaOnnxDestroyOfflineRecognizer", api.DestroyOfflineRecognizer);
    handle->resolve("SherpaOnnxCreateOfflineStream", api.CreateOfflineStream);
    handle->resolve("SherpaOnnxDestroyOfflineStream", api.DestroyOfflineStream);
    handle->resolve("SherpaOnnxAcceptWaveformOffline", api.AcceptWaveformOffline);
    handle->resolve("SherpaOnnxDecodeOfflineStream", api.DecodeOfflineStream);
    handle->resolve("SherpaOnnxGetOfflineStreamResultAsJson", api.GetOfflineStreamResultAsJson);
    handle->resolve("SherpaOnnxDestroyOfflineStreamResultJson", api.DestroyOfflineStreamResultJson);
    if (const QString missing = handle->firstMissing(); !missing.isEmpty())
        return unexpected(Error(QStringLiteral("The sherpa-onnx library lacks the function %1.").arg(missing)));
    // Reached only after the last refusal, so just a library that is really going to be used is
    // kept.
    handle->keep();
    return std::shared_ptr<const SherpaOnnxLibrary>(std::move(library));
}
