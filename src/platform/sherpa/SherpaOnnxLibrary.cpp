#include "platform/sherpa/SherpaOnnxLibrary.h"

#include "platform/DynamicLibraryGuard.h"

#include <QFileInfo>
#include <dlfcn.h>

namespace {

template <typename F> bool resolve(void* handle, const char* name, F& function, QString* missing)
{
    const QByteArray symbol = QByteArrayLiteral("SherpaOnnx") + name;
    function = reinterpret_cast<F>(dlsym(handle, symbol.constData()));
    if (!function && missing->isEmpty())
        *missing = QString::fromLatin1(symbol);
    return function != nullptr;
}

} // namespace

Expected<std::shared_ptr<const SherpaOnnxLibrary>> SherpaOnnxLibrary::load(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return unexpected(Error(QStringLiteral("The sherpa-onnx library is not installed (looked for %1).").arg(path)));

    // Never closed: the ONNX runtime keeps threads and static state that must outlive every caller.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        return unexpected(Error(
            QStringLiteral("The sherpa-onnx library could not be loaded: %1").arg(QString::fromLocal8Bit(dlerror()))));
    }

    DynamicLibraryGuard guard(handle);

    std::shared_ptr<SherpaOnnxLibrary> library(new SherpaOnnxLibrary);
    library->m_path = path;
    sherpa::Api& api = library->m_api;
    QString missing;
    if (!resolve(handle, "GetVersionStr", api.GetVersionStr, &missing)) {
        return unexpected(Error(QStringLiteral("The file %1 is not the sherpa-onnx library.").arg(path)));
    }
    const char* version = api.GetVersionStr();
    library->m_version = QString::fromLatin1(version ? version : "");
    if (library->m_version != QLatin1String(sherpa::kPinnedVersion)) {
        return unexpected(Error(QStringLiteral("The sherpa-onnx library is version %1; this build needs version %2.")
                                    .arg(library->m_version.isEmpty() ? QStringLiteral("unknown") : library->m_version,
                                        QLatin1String(sherpa::kPinnedVersion))));
    }

    resolve(handle, "CreateVoiceActivityDetector", api.CreateVoiceActivityDetector, &missing);
    resolve(handle, "DestroyVoiceActivityDetector", api.DestroyVoiceActivityDetector, &missing);
    resolve(handle, "VoiceActivityDetectorAcceptWaveform", api.VoiceActivityDetectorAcceptWaveform, &missing);
    resolve(handle, "VoiceActivityDetectorEmpty", api.VoiceActivityDetectorEmpty, &missing);
    resolve(handle, "VoiceActivityDetectorPop", api.VoiceActivityDetectorPop, &missing);
    resolve(handle, "VoiceActivityDetectorFront", api.VoiceActivityDetectorFront, &missing);
    resolve(handle, "DestroySpeechSegment", api.DestroySpeechSegment, &missing);
    resolve(handle, "VoiceActivityDetectorReset", api.VoiceActivityDetectorReset, &missing);
    resolve(handle, "VoiceActivityDetectorFlush", api.VoiceActivityDetectorFlush, &missing);
    resolve(handle, "CreateOfflineRecognizer", api.CreateOfflineRecognizer, &missing);
    resolve(handle, "DestroyOfflineRecognizer", api.DestroyOfflineRecognizer, &missing);
    resolve(handle, "CreateOfflineStream", api.CreateOfflineStream, &missing);
    resolve(handle, "DestroyOfflineStream", api.DestroyOfflineStream, &missing);
    resolve(handle, "AcceptWaveformOffline", api.AcceptWaveformOffline, &missing);
    resolve(handle, "DecodeOfflineStream", api.DecodeOfflineStream, &missing);
    resolve(handle, "GetOfflineStreamResultAsJson", api.GetOfflineStreamResultAsJson, &missing);
    resolve(handle, "DestroyOfflineStreamResultJson", api.DestroyOfflineStreamResultJson, &missing);
    if (!missing.isEmpty())
        return unexpected(Error(QStringLiteral("The sherpa-onnx library lacks the function %1.").arg(missing)));
    guard.keep();
    return std::shared_ptr<const SherpaOnnxLibrary>(std::move(library));
}
