/*
 * Runs the SenseVoice and Paraformer engines on one shared template over the audio package. The
 * m_paraformer flag selects the recognizer to load, the cache folder and the temporary file's
 * label, while resultFor gives each engine its own reading of the text. loadModel starts prepare,
 * which stores the recognizer in m_manager; transcribe then hands it the path of a file written
 * from the audio bytes. A preparation must therefore have succeeded before transcribe can work.
 */
#include "services/recognition/PackageFileEngines.h"

#include "services/recognition/TemporaryAudioFile.h"

#include <QFileInfo>
#include <QPointer>

namespace {

// Passed to both loads, so a change here affects both engines.
constexpr auto kFileModelPrecision = AudioMLPackage::EncoderPrecision::float16;

} // namespace

// The package is held by reference and must outlive the engine.
template <typename Interface>
PackageFileEngine<Interface>::PackageFileEngine(AudioMLPackage& package, QString name, bool paraformer, QObject* parent)
    : Interface(parent)
    , m_package(package)
    , m_name(std::move(name))
    , m_paraformer(paraformer)
{ }

template <typename Interface> QString PackageFileEngine<Interface>::preparingStage() const
{
    return QStringLiteral("Preparing ") + m_name + QStringLiteral("…");
}

template <typename Interface>
void PackageFileEngine<Interface>::loadModel(const AIModel& model, LocalBatchEngine::LoadCompletion completion)
{
    // After a failed preparation the id and the recognizer may still match, but m_isAvailable is
    // false, so asking for the same model loads it again. On a match the completion runs before
    // loadModel returns.
    if (m_currentModelID == model.id && m_isAvailable && m_manager) {
        completion(Expected<void>());
        return;
    }
    // The flag must be up before prepare starts, because progress reports are ignored while it is
    // down.
    this->setLoading(true);
    this->setLoadingProgress(0.0);
    this->setLoadingStage(preparingStage());
    // A QCoro task starts at once and runs on after its handle is dropped; the outcome reaches the
    // caller through the completion.
    static_cast<void>(prepare(model, std::move(completion)));
}

template <typename Interface>
QCoro::Task<> PackageFileEngine<Interface>::prepare(AIModel model, LocalBatchEngine::LoadCompletion completion)
{
    QPointer<PackageFileEngine> self(this);
    const AudioMLPackage::ProgressHandler progress = [self](const AudioMLPackage::Progress& report) {
        if (!self)
            return;
        // Reports come from the package's threads; each is applied on the main thread on its own.
        QMetaObject::invokeMethod(
            self.data(),
            [self, report] {
                // A report that arrives after the preparation ended would undo its outcome.
                if (!self || !self->isLoading())
                    return;
                self->setLoadingProgress(report.fractionCompleted);
                self->setLoadingStage(self->preparingStage());
            },
            Qt::QueuedConnection);
    };
    const Expected<std::shared_ptr<AudioMLPackage::FileRecognizer>> manager = m_paraformer
        ? co_await m_package.loadParaformer(kFileModelPrecision, progress)
        : co_await m_package.loadSenseVoice(kFileModelPrecision, progress);
    // The completion is dropped without being run; a caller waiting in prepareModel is released by
    // that and gets an error.
    if (!self)
        co_return;
    // A load can fail with an error or succeed with a null recognizer; both count as failure.
    if (!manager || !*manager) {
        // The model, its name, the recognizer and the progress of an earlier success stay as they were.
        m_isAvailable = false;
        emit this->isAvailableChanged(false);
        this->setLoading(false);
        this->setLoadingStage(m_name + QStringLiteral(" unavailable"));
        // A null recognizer brings no error of its own, so modelNotLoaded stands in.
        completion(manager ? unexpected(ParakeetError(ParakeetError::Case::modelNotLoaded).toError())
                           : unexpected(manager.error()));
        co_return;
    }
    // The recognizer is stored before the first signal, and the completion runs last, when the
    // whole state is already in place.
    m_manager = *manager;
    m_currentModelID = model.id;
    emit this->currentModelIDChanged();
    this->setLoadedModelName(model.name);
    m_isAvailable = true;
    emit this->isAvailableChanged(true);
    this->setLoading(false);
    this->setLoadingProgress(1.0);
    this->setLoadingStage(QStringLiteral("Ready"));
    completion(Expected<void>());
}

// The id plays no part, since the cache folder depends only on the kind of engine.
template <typename Interface> bool PackageFileEngine<Interface>::isModelCached(const QString&) const
{
    return QFileInfo(AudioMLPackage::cachedModelDirectory(m_paraformer)).isDir();
}

template <typename Interface>
QCoro::Task<Expected<WhisperTranscriptionResult>> PackageFileEngine<Interface>::transcribe(QByteArray audio)
{
    // This tests the recognizer, not m_isAvailable, so one loaded earlier goes on working after a
    // later preparation fails.
    if (!m_manager)
        co_return unexpected(ParakeetError(ParakeetError::Case::modelNotLoaded).toError());
    if (audio.isEmpty())
        co_return unexpected(ParakeetError(ParakeetError::Case::noAudioData).toError());
    // The recognizer reads from a path, so the bytes go to a file first. The handle stays in the
    // coroutine frame until the recognizer is done.
    const Expected<std::shared_ptr<TemporaryAudioFile>> file
        = TemporaryAudioFile::write(m_paraformer ? QStringLiteral("paraformer") : QStringLiteral("sensevoice"), audio);
    if (!file)
        co_return unexpected(file.error());
    QPointer<PackageFileEngine> self(this);
    // The recognizer is kept alive for the call even if a new preparation replaces it meanwhile.
    const std::shared_ptr<AudioMLPackage::FileRecognizer> manager = m_manager;
    const Expected<QString> text = co_await manager->transcribeFile((*file)->path());
    if (!text)
        co_return unexpected(text.error());
    // resultFor is a member and cannot be called once the engine is gone, so even recognized text
    // ends as an error here.
    if (!self)
        co_return unexpected(ParakeetError(ParakeetError::Case::modelNotLoaded).toError());
    co_return resultFor(*text);
}

PackageSenseVoiceEngine::PackageSenseVoiceEngine(AudioMLPackage& package, QObject* parent)
    : PackageFileEngine(package, QStringLiteral("SenseVoice"), false, parent)
{ }

WhisperTranscriptionResult PackageSenseVoiceEngine::resultFor(const QString& recognized) const
{
    const StrippedText stripped = stripModelTags(recognized);
    WhisperTranscriptionResult result;
    result.outputText = stripped.text;
    result.originalText = stripped.text;
    // Only the Chinese tag sets a language, in either letter case: "<|ZH|>" gives "zh", while
    // "<|en|>" leaves the field untouched.
    for (const QString& tag : stripped.removedTags) {
        if (tag.toLower() == QLatin1String("<|zh|>"))
            result.detectedLanguage = QStringLiteral("zh");
    }
    return result;
}

PackageParaformerEngine::PackageParaformerEngine(AudioMLPackage& package, QObject* parent)
    : PackageFileEngine(package, QStringLiteral("Paraformer"), true, parent)
{ }

// The language is reported as "zh" whatever the text contains, even when it is empty after
// trimming.
WhisperTranscriptionResult PackageParaformerEngine::resultFor(const QString& recognized) const
{
    WhisperTranscriptionResult result;
    result.outputText = recognized.trimmed();
    result.originalText = result.outputText;
    result.detectedLanguage = QStringLiteral("zh");
    return result;
}

// The template's member bodies are in this file, so these lines produce the code that other files
// link against. Another interface type would need its own line.
template class PackageFileEngine<SenseVoiceEngine>;
template class PackageFileEngine<ParaformerEngine>;
