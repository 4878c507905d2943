#include "services/recognition/PackageWhisperEngine.h"

#include "platform/AudioFile.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "services/models/CompiledModelManifest.h"
#include "services/models/ModelManager.h"
#include "services/recognition/TemporaryAudioFile.h"
#include "services/recognition/WhisperAudio.h"
#include "services/recognition/WhisperTextRules.h"
#include "services/records/PerformanceMonitor.h"
#include "services/settings/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <cmath>
#include <limits>
#include <qcoro/qcorosignal.h>

namespace {
using WhisperError = WhisperEngine::WhisperError;

// Speech windows: each span padded on both sides, and too short ones dropped.
constexpr double kSpeechPadding = 0.05;
constexpr double kSpeechJoinGap = 0.0;
constexpr double kMinimumWindowSeconds = 0.5;
// The label the end of a stream gives the performance records.
const char* const kStreamEngineLabel = "Whisper (whisper.cpp)";

Unexpected<WhisperError> whisperFailure(WhisperError::Case kind, Error cause = {})
{
    return unexpected(WhisperError(kind, std::move(cause)));
}

// transcriptionFailed around an engine error shows the inner error's text.
WhisperError transcriptionFailure(const Error& cause)
{
    return WhisperError(WhisperError::Case::transcriptionFailed, cause);
}
Error asError(const WhisperError& error)
{
    return Error(error.description());
}

bool entryExists(const QString& path)
{
    // A dangling link is an entry too.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString trimmedText(const QString& text)
{
    return text.trimmed();
}
} // namespace

void WhisperWork::markFinished()
{
    m_finished = true;
    emit finished();
}

QCoro::Task<> WhisperWork::waitUntilFinished()
{
    if (!m_finished)
        co_await qCoro(this, &WhisperWork::finished);
}

PackageWhisperEngine::PackageWhisperEngine(Dependencies dependencies, QObject* parent)
    : WhisperEngine(parent)
    , m_deps(std::move(dependencies))
{ }

PackageWhisperEngine::~PackageWhisperEngine()
{
    m_liveTimer.cancel();
    m_loadTicker.cancel();
}

// MARK: Loading

void PackageWhisperEngine::loadModel(const AIModel& model, LoadCompletion completion)
{
    if (model.isBuiltIn) {
        setAvailable(false);
        setLoadedModelName(model.name);
        m_currentModelID = model.id;
        completion({});
        return;
    }
    ModelManager* manager = m_deps.modelManager ? m_deps.modelManager() : nullptr;
    const std::optional<QString> folder = manager ? manager->modelFolderURL(model) : std::nullopt;
    if (!folder) {
        completion(whisperFailure(WhisperError::Case::modelNotFound));
        return;
    }
    if (m_currentModelID == model.id && m_pipeline) {
        // The pipeline of this model is still installed (a later load of another model may have
        // failed): it is usable, and the published state says so again.
        if (!m_isLoading) {
            setLoadedModelName(model.name);
            setAvailable(true);
        }
        completion({});
        return;
    }
    if (m_isLoading) {
        m_pendingLoadCompletions[model.id] << std::move(completion);
        if (!m_pendingLoadOrder.contains(model.id))
            m_pendingLoadOrder << model.id;
        return;
    }
    setLoading(true);
    setLoadedModelName(std::nullopt);
    setLoadingProgress(0.0);
    setLoadingStage(QStringLiteral("Preparing..."));
    // The loading task begins on a later turn, so no completion runs inside this call.
    QMetaObject::invokeMethod(
        this,
        [this, model, folder = *folder, completion = std::move(completion)] {
            static_cast<void>(runLoad(model, folder, completion));
        },
        Qt::QueuedConnection);
}

QCoro::Task<> PackageWhisperEngine::runLoad(AIModel model, QString folder, LoadCompletion completion)
{
    QPointer<PackageWhisperEngine> self(this);
    setLoadingProgress(0.05);
    setLoadingStage(QStringLiteral("Setting up..."));
    setLoadingProgress(0.1);
    setLoadingStage(QStringLiteral("Preparing model directory..."));
    const bool exists = prepareModelFolder(model, folder);
    setLoadingProgress(0.3);
    setLoadingStage(exists ? QStringLiteral("Loading model files...") : QStringLiteral("Downloading model..."));

    m_loadElapsed = 0.0;
    m_loadTicker.cancel();
    m_loadTicker = m_deps.clock.callEvery(kLoadTickerInterval, this, [this] {
        m_loadElapsed += 0.25;
        advanceLoadProgress(m_loadElapsed);
    });

    QString folderToLoad = folder;
    if (!exists) {
        setLoadingProgress(0.15);
        setLoadingStage(QStringLiteral("Downloading model — this may take a few minutes..."));
        const Expected<AIModel> downloaded = co_await downloadModel(model);
        if (!self)
            co_return;
        if (!downloaded || !downloaded->localPath) {
            m_loadTicker.cancel();
            handleLoadFailure(model,
                downloaded ? asError(WhisperError(WhisperError::Case::modelNotFound)) : downloaded.error(), completion);
            co_return;
        }
        setLoadingProgress(0.55);
        setLoadingStage(QStringLiteral("Loading AI engine..."));
        folderToLoad = downloaded->localPath->toLocalFile();
    }
    Expected<std::shared_ptr<Pipeline>> loaded
        = co_await m_deps.package.loadPipeline(pipelineOptions(model.id, folderToLoad));
    if (!self)
        co_return;
    if (!loaded) {
        m_loadTicker.cancel();
        handleLoadFailure(model, loaded.error(), completion);
        co_return;
    }
    std::shared_ptr<Pipeline> pipeline = *loaded;
    setLoadingProgress(0.75);
    setLoadingStage(exists ? QStringLiteral("Compiling model for this computer...")
                           : QStringLiteral("Compiling model for this computer — first time only..."));
    handleLoadSuccess(model, std::move(pipeline), completion);
    m_loadTicker.cancel();
}

QCoro::Task<Expected<AIModel>> PackageWhisperEngine::downloadModel(AIModel model)
{
    ModelManager* manager = m_deps.modelManager ? m_deps.modelManager() : nullptr;
    if (!manager)
        co_return unexpected(asError(WhisperError(WhisperError::Case::modelNotFound)));
    // The download answers once through its completion; the wait ends on that answer.
    auto answer = std::make_shared<std::optional<ModelManager::DownloadResult>>();
    auto done = std::make_shared<WhisperWork>();
    QPointer<PackageWhisperEngine> self(this);
    manager->downloadModel(
        model,
        [self](double fraction) {
            // Each report is applied on a later turn of its own.
            QMetaObject::invokeMethod(
                self.data(),
                [self, fraction] {
                    if (self)
                        self->updateDownloadProgress(fraction);
                },
                Qt::QueuedConnection);
        },
        [answer, done](ModelManager::DownloadResult result) {
            *answer = std::move(result);
            done->markFinished();
        });
    co_await done->waitUntilFinished();
    const ModelManager::DownloadResult& result = **answer;
    if (!result)
        co_return unexpected(Error(result.error().description()));
    co_return AIModel(result.value());
}

void PackageWhisperEngine::updateDownloadProgress(double fraction)
{
    // A report that arrives after the load ended would undo its "Ready!" or "Failed".
    if (!m_isLoading)
        return;
    setLoadingProgress(0.15 + 0.4 * fraction);
    const int percent = int(100.0 * fraction);
    if (percent > 99) {
        setLoadingStage(QStringLiteral("Download complete!"));
        return;
    }
    ModelManager* manager = m_deps.modelManager ? m_deps.modelManager() : nullptr;
    setLoadingStage(QStringLiteral("Downloading model... %1% · %2")
                        .arg(percent)
                        .arg(manager ? manager->downloadStatusText() : QString()));
}

void PackageWhisperEngine::advanceLoadProgress(double elapsed)
{
    if (!m_isLoading || m_loadingStage.startsWith(QLatin1String("Downloading")))
        return;
    const double target = 0.3 + 0.44 * (1.0 - std::exp(-elapsed / 30.0));
    setLoadingProgress(std::min(std::max(m_loadingProgress, target), 0.74));
    const int seconds = int(elapsed);
    if (seconds >= 10 && seconds % 10 == 0)
        setLoadingStage(QStringLiteral("Loading AI engine… %1s (first load is the slowest)").arg(seconds));
}

void PackageWhisperEngine::handleLoadSuccess(
    const AIModel& model, std::shared_ptr<Pipeline> pipeline, const LoadCompletion& completion)
{
    setLoadingProgress(1.0);
    setLoadingStage(QStringLiteral("Ready!"));
    m_pipeline = std::move(pipeline);
    m_currentModelID = model.id;
    setLoadedModelName(model.name);
    setAvailable(true);
    setLoading(false);
    completion({});
    const QList<LoadCompletion> same = m_pendingLoadCompletions.take(model.id);
    m_pendingLoadOrder.removeAll(model.id);
    const auto others = std::exchange(m_pendingLoadCompletions, {});
    const QStringList order = std::exchange(m_pendingLoadOrder, {});
    for (const LoadCompletion& waiting : same)
        waiting({});
    for (const QString& id : order) {
        for (const LoadCompletion& waiting : others.value(id))
            waiting(whisperFailure(WhisperError::Case::modelNotLoaded));
    }
}

void PackageWhisperEngine::handleLoadFailure(const AIModel& model, const Error& error, const LoadCompletion& completion)
{
    setLoading(false);
    setAvailable(false);
    setLoadingProgress(0.0);
    setLoadingStage(QStringLiteral("Failed"));
    completion(whisperFailure(WhisperError::Case::modelLoadFailed, error));
    const QList<LoadCompletion> same = m_pendingLoadCompletions.take(model.id);
    m_pendingLoadOrder.removeAll(model.id);
    const auto others = std::exchange(m_pendingLoadCompletions, {});
    const QStringList order = std::exchange(m_pendingLoadOrder, {});
    for (const LoadCompletion& waiting : same)
        waiting(whisperFailure(WhisperError::Case::modelLoadFailed, error));
    for (const QString& id : order) {
        for (const LoadCompletion& waiting : others.value(id))
            waiting(whisperFailure(WhisperError::Case::modelNotLoaded));
    }
}

WhisperPackage::PipelineOptions PackageWhisperEngine::pipelineOptions(
    const QString& modelId, const QString& folder) const
{
    WhisperPackage::PipelineOptions options;
    options.modelName = modelId;
    options.downloadBase = m_deps.modelsRoot;
    options.modelFolder = folder;
    return options;
}

bool PackageWhisperEngine::prepareModelFolder(const AIModel& model, const QString& folder)
{
    QDir().mkpath(m_deps.modelsRoot);
    const bool exists = entryExists(folder);
    const Expected<QString, CompiledModelBundleValidationError> verified
        = CompiledModelManifest::verifyBundledModels(model.id, m_deps.resourceFolder, m_deps.defaults);
    if (!verified)
        return exists;
    const QStringList names = QDir(*verified).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names) {
        if (!name.endsWith(QLatin1String(".mlmodelc")))
            continue;
        const QString destination = QDir(folder).filePath(name);
        if (entryExists(destination))
            continue;
        // Fails harmlessly when the folder is missing.
        QFile::link(QDir(*verified).filePath(name), destination);
    }
    return exists;
}

// MARK: Transcription of a recording

void PackageWhisperEngine::transcribe(const QByteArray& audio, ResultCompletion completion)
{
    if (audio.isEmpty()) {
        completion(whisperFailure(WhisperError::Case::noAudioData));
        return;
    }
    if (!m_pipeline) {
        completion(whisperFailure(WhisperError::Case::modelNotLoaded));
        return;
    }
    beginJob();
    m_streamingSessionStartedAt = m_deps.clock.now();
    setCurrentText(QString());
    if (PerformanceMonitor* monitor = performanceMonitor())
        monitor->markAudioConversionStarted(audio.size());
    // The work begins on a later turn, so the completion never runs inside this call.
    QMetaObject::invokeMethod(
        this,
        [this, audio, pipeline = m_pipeline, completion = std::move(completion)] {
            static_cast<void>(runTranscription(audio, pipeline, std::make_shared<DecodeContext>(), completion));
        },
        Qt::QueuedConnection);
}

void PackageWhisperEngine::loadModelAndTranscribe(
    const AIModel& model, const QByteArray& audio, ResultCompletion completion)
{
    QPointer<PackageWhisperEngine> self(this);
    loadModel(model, [self, audio, completion](Expected<void, WhisperError> loaded) {
        if (!loaded) {
            completion(unexpected(loaded.error()));
            return;
        }
        if (!self) {
            completion(whisperFailure(WhisperError::Case::modelNotLoaded));
            return;
        }
        self->transcribe(audio, completion);
    });
}

QCoro::Task<> PackageWhisperEngine::runTranscription(QByteArray audio, std::shared_ptr<Pipeline> pipeline,
    std::shared_ptr<DecodeContext> context, ResultCompletion completion)
{
    QPointer<PackageWhisperEngine> self(this);
    const auto fail = [this, &completion](const Error& cause) {
        endJob();
        completion(unexpected(transcriptionFailure(cause)));
    };

    const Expected<AudioBuffer, WhisperError> buffer = makeAudioBuffer(audio);
    audio.clear();
    if (!buffer) {
        fail(asError(buffer.error()));
        co_return;
    }
    if (PerformanceMonitor* monitor = performanceMonitor())
        monitor->markAudioConversionCompleted();
    Expected<QList<float>, WhisperError> samples = WhisperAudio::resampleTo16kMono({ *buffer });
    if (!samples) {
        fail(asError(samples.error()));
        co_return;
    }
    if (PerformanceMonitor* monitor = performanceMonitor())
        monitor->markTranscriptionStarted(QStringLiteral("Whisper"), modelNameForRecords());

    const std::optional<QList<QList<float>>> windows
        = co_await speechWindows(std::move(*samples), QStringLiteral("batch dictation"));
    if (!self)
        co_return;
    if (!windows) {
        fail(asError(WhisperError(WhisperError::Case::noAudioData)));
        co_return;
    }
    QList<WhisperTranscriptionResult> results;
    for (qsizetype i = 0; i < windows->size(); ++i) {
        const std::optional<bool> detect = i == 0 ? std::nullopt : std::optional<bool>(false);
        Expected<WhisperTranscriptionResult> decoded
            = co_await decodeWindow(windows->at(i), pipeline, detect, true, context);
        if (!self)
            co_return;
        if (!decoded) {
            fail(decoded.error());
            co_return;
        }
        results << *decoded;
    }
    const WhisperTranscriptionResult merged = WhisperTextRules::mergeWindowResults(results);
    if (PerformanceMonitor* monitor = performanceMonitor())
        monitor->markTranscriptionCompleted(WhisperTextRules::wordCount(merged.outputText));
    setCurrentText(merged.outputText);
    endJob();
    completion(merged);
}

Expected<AudioBuffer, WhisperError> PackageWhisperEngine::makeAudioBuffer(const QByteArray& audio) const
{
    // The recording is read through a file in the private folder (owner-only, removed on every way out).
    const Expected<std::shared_ptr<TemporaryAudioFile>> file
        = TemporaryAudioFile::write(QStringLiteral("decode"), audio);
    if (!file)
        return whisperFailure(WhisperError::Case::transcriptionFailed, file.error());
    QString error;
    const std::unique_ptr<AudioFileReader> reader = AudioFileReader::open((*file)->path(), &error);
    if (!reader)
        return whisperFailure(WhisperError::Case::transcriptionFailed, Error(error));
    const qint64 frames = reader->frameCount();
    if (frames <= 0 || frames > qint64(std::numeric_limits<quint32>::max()) || reader->format().channelCount < 1)
        return whisperFailure(WhisperError::Case::audioFormatError);
    AudioBuffer buffer;
    if (reader->read(buffer, frames) < 0)
        return whisperFailure(
            WhisperError::Case::transcriptionFailed, Error(QStringLiteral("The recording could not be read.")));
    buffer.format = reader->format();
    return buffer;
}

QCoro::Task<std::optional<QList<QList<float>>>> PackageWhisperEngine::speechWindows(
    QList<float> samples, [[maybe_unused]] QString context)
{
    using Windows = QList<QList<float>>;
    if (samples.isEmpty())
        co_return std::nullopt;
    if (!m_deps.voiceActivityEnabled || !m_deps.voiceActivityEnabled() || !m_deps.detectSpeechSpans)
        co_return Windows { samples };
    QPointer<PackageWhisperEngine> self(this);
    const Expected<QList<SpeechSpan>, FluidVADError> spans = co_await m_deps.detectSpeechSpans(samples);
    if (!self)
        co_return std::nullopt;
    if (!spans) {
        if (!m_didLogVADDecodeFailure) {
            m_didLogVADDecodeFailure = true;
            debugPrint("Speech detection failed before decoding (%s): %s; decoding untrimmed", qUtf8Printable(context),
                qUtf8Printable(spans.error().description()));
        }
        co_return Windows { samples };
    }
    if (spans->isEmpty())
        co_return std::nullopt;
    Windows windows;
    for (const SpeechSpan& span : *spans) {
        if (std::optional<QList<float>> window = extractSpeechSamples(
                samples, { span }, WhisperAudio::kSampleRate, kSpeechPadding, kSpeechJoinGap, kMinimumWindowSeconds))
            windows << std::move(*window);
    }
    if (windows.isEmpty())
        co_return std::nullopt;
    co_return windows;
}

QCoro::Task<std::optional<QList<float>>> PackageWhisperEngine::joinedSpeechSamples(
    QList<float> samples, QString context)
{
    const std::optional<QList<QList<float>>> windows = co_await speechWindows(std::move(samples), std::move(context));
    if (!windows)
        co_return std::nullopt;
    QList<float> joined;
    for (const QList<float>& window : *windows)
        joined.append(window);
    co_return joined;
}

QString PackageWhisperEngine::preferredLanguageCode() const
{
    return m_deps.settings.preferredLanguage().section(QLatin1Char('-'), 0, 0);
}

WhisperPackage::DecodingOptions PackageWhisperEngine::transcriptionOptions(
    const std::optional<QString>& language, bool detectLanguage, bool isFinal) const
{
    WhisperPackage::DecodingOptions options;
    options.task = WhisperPackage::DecodingTask::transcribe;
    options.language = language;
    options.detectLanguage = detectLanguage;
    options.temperatureFallbackCount = isFinal ? 5 : 0;
    options.wordTimestamps = !isFinal;
    return options;
}

WhisperPackage::DecodingOptions PackageWhisperEngine::translationOptions() const
{
    WhisperPackage::DecodingOptions options;
    options.task = WhisperPackage::DecodingTask::translate;
    const QString preferred = preferredLanguageCode();
    options.language = preferred.isEmpty() ? std::nullopt : std::optional<QString>(preferred);
    options.detectLanguage = true;
    options.temperatureFallbackCount = 5;
    options.wordTimestamps = false;
    return options;
}

QCoro::Task<Expected<WhisperTranscriptionResult>> PackageWhisperEngine::decodeWindow(QList<float> samples,
    std::shared_ptr<Pipeline> pipeline, std::optional<bool> detectLanguage, bool isFinal,
    std::shared_ptr<DecodeContext> context)
{
    if (!pipeline)
        co_return unexpected(asError(WhisperError(WhisperError::Case::modelNotLoaded)));
    QPointer<PackageWhisperEngine> self(this);
    const bool detect
        = detectLanguage.value_or(m_deps.settings.autoDetectLanguage() ? true : m_deps.settings.translateToEnglish());
    const QString preferred = preferredLanguageCode();
    std::optional<QString> language = context->detectedLanguage;
    if (!language && !preferred.isEmpty())
        language = preferred;

    const Expected<QList<WhisperPackage::Result>> results
        = co_await pipeline->transcribe(samples, transcriptionOptions(language, detect, isFinal));
    if (!self)
        co_return unexpected(asError(WhisperError(WhisperError::Case::modelNotLoaded)));
    if (!results)
        co_return unexpected(results.error());

    std::optional<QList<AgreementWord>> words;
    if (!isFinal) {
        words.emplace();
        for (const WhisperPackage::Result& result : *results) {
            for (const WhisperPackage::Segment& segment : result.segments) {
                for (const WhisperPackage::WordTiming& timing :
                    segment.words.value_or(QList<WhisperPackage::WordTiming>()))
                    words->append(AgreementWord { timing.word, timing.probability });
            }
        }
    }
    if (!context->detectedLanguage && !results->isEmpty() && !results->front().language.isEmpty())
        context->detectedLanguage = results->front().language;

    QStringList texts;
    for (const WhisperPackage::Result& result : *results)
        texts << result.text;
    const QString transcript = corrected(WhisperTextRules::joinDecodedTexts(texts));
    const std::optional<QString> reported
        = results->isEmpty() ? std::nullopt : std::optional<QString>(results->front().language);

    WhisperTranscriptionResult decoded;
    decoded.originalText = transcript;
    decoded.outputText = transcript;
    decoded.detectedLanguage = reported;
    decoded.agreementWords = words;
    if (m_deps.settings.translateToEnglish() && reported && !reported->startsWith(QLatin1String("en"))) {
        const Expected<QList<WhisperPackage::Result>> translated
            = co_await pipeline->transcribe(samples, translationOptions());
        if (!self)
            co_return unexpected(asError(WhisperError(WhisperError::Case::modelNotLoaded)));
        if (!translated)
            co_return unexpected(translated.error());
        QStringList translatedTexts;
        for (const WhisperPackage::Result& result : *translated)
            translatedTexts << result.text;
        const QString translation = corrected(WhisperTextRules::joinDecodedTexts(translatedTexts));
        decoded.outputText = translation;
        if (!translation.isEmpty())
            decoded.translatedText = translation;
    }
    co_return decoded;
}

// MARK: Live streaming

void PackageWhisperEngine::startStreamingTranscription(ResultCompletion completion)
{
    resetStreamingSession();
    m_streamContext = std::make_shared<DecodeContext>();
    qCInfo(whisperLog, "🎤 startStreamingTranscription, whisperPipeline=%s, isAvailable=%d",
        m_pipeline ? "loaded" : "nil", m_isAvailable ? 1 : 0);
    if (!m_pipeline) {
        qCCritical(whisperLog, "❌ whisperPipeline is nil — modelNotLoaded");
        completion(whisperFailure(WhisperError::Case::modelNotLoaded));
        return;
    }
    holdStreamJob(m_streamingSessionID);
    setCurrentText(QString());
    {
        QMutexLocker lock(&m_bufferMutex);
        m_audioBuffers.clear();
    }
    m_liveTranscriptAccumulated.clear();
    m_lastLiveTranscribedBufferCount = 0;
    m_isLiveTranscribing = false;
    m_liveSegmentTranscripts.clear();
    m_liveAgreementWords.clear();
    m_liveWindowTranscript.clear();
    m_liveWindowAgreementWords.clear();
    m_agreementEngine.reset();
    startLiveTimer();
}

void PackageWhisperEngine::appendAudioBuffer(const AudioBuffer& buffer)
{
    QMutexLocker lock(&m_bufferMutex);
    m_audioBuffers.append(buffer);
}

void PackageWhisperEngine::resetStreamingSession()
{
    if (m_currentTick)
        m_currentTick->cancel();
    if (m_streamingTask)
        m_streamingTask->cancel();
    // An abandoned take stops ticking and leaves no tick marked as running, so nothing of it is
    // decoded or posted any more.
    stopLiveTimer();
    m_isLiveTranscribing = false;
    if (m_streamJobSession)
        releaseStreamJob(*m_streamJobSession);
    m_streamingSessionID = QUuid::createUuid();
}

void PackageWhisperEngine::startLiveTimer()
{
    stopLiveTimer();
    Clock::Milliseconds interval = 4000;
    switch (m_deps.settings.previewTier()) {
    case PreviewTier::classic:
        interval = 4000;
        break;
    case PreviewTier::balanced:
        interval = 2000;
        break;
    case PreviewTier::reactive:
        interval = 1000;
        break;
    }
    m_liveTimer = m_deps.clock.callEvery(interval, this, [this] { scheduleLiveTick(); });
}

void PackageWhisperEngine::stopLiveTimer()
{
    m_liveTimer.cancel();
    m_liveTimer = TimerHandle();
}

void PackageWhisperEngine::scheduleLiveTick()
{
    if (m_isLiveTranscribing || !m_pipeline)
        return;
    const PreviewTier tier = m_deps.settings.previewTier();
    QList<AudioBuffer> buffers;
    int count = 0;
    {
        QMutexLocker lock(&m_bufferMutex);
        count = int(m_audioBuffers.size());
        if (m_lastLiveTranscribedBufferCount < count) {
            buffers = tier == PreviewTier::classic
                ? m_audioBuffers.mid(m_lastLiveTranscribedBufferCount)
                : WhisperAudio::trailingBuffers(m_audioBuffers, kTrailingWindowSeconds);
        }
    }
    if (buffers.isEmpty() || m_lastLiveTranscribedBufferCount >= count)
        return;
    m_isLiveTranscribing = true;
    auto work = std::make_shared<WhisperWork>();
    m_currentTick = work;
    static_cast<void>(
        runLiveTick(m_streamingSessionID, count, m_pipeline, tier, std::move(buffers), m_streamContext, work));
}

QCoro::Task<> PackageWhisperEngine::runLiveTick(QUuid session, int count, std::shared_ptr<Pipeline> pipeline,
    PreviewTier tier, QList<AudioBuffer> buffers, std::shared_ptr<DecodeContext> context,
    std::shared_ptr<WhisperWork> work)
{
    const auto finished = qScopeGuard([work] { work->markFinished(); });
    QPointer<PackageWhisperEngine> self(this);
    const QDateTime start = m_deps.clock.now();

    Expected<QList<float>, WhisperError> samples = WhisperAudio::resampleTo16kMono(buffers);
    buffers.clear();
    if (!samples) {
        handleLiveTickFailure(session, samples.error().description());
        co_return;
    }
    if (WhisperAudio::rootMeanSquare(*samples) <= kSilenceLevel) {
        markTickSilent(session, count);
        co_return;
    }
    const qsizetype windowSamples = samples->size();
    const std::optional<QList<float>> speech = co_await joinedSpeechSamples(*samples, QStringLiteral("live tick"));
    if (!self)
        co_return;
    if (!speech) {
        markTickSilent(session, count);
        co_return;
    }
    if (session != m_streamingSessionID)
        co_return;
    if (work->isCancelled()) {
        m_isLiveTranscribing = false;
        co_return;
    }
    const bool detect = !context->detectedLanguage.has_value();
    const Expected<WhisperTranscriptionResult> result
        = co_await decodeWindow(*speech, pipeline, detect, false, context);
    if (!self)
        co_return;
    if (!result) {
        handleLiveTickFailure(session, result.error().message);
        co_return;
    }
    const double elapsed = Clock::secondsBetween(start, m_deps.clock.now());
    if (PerformanceMonitor* monitor = performanceMonitor())
        monitor->recordLiveTickLatency(elapsed);
    const QString text = trimmedText(result->outputText);
    qCInfo(whisperLog, "P7_TICK tier=%s window=%.2fs decodeWindow=%.2fs elapsed=%.3fs", qUtf8Printable(tierName(tier)),
        double(windowSamples) / WhisperAudio::kSampleRate, double(speech->size()) / WhisperAudio::kSampleRate, elapsed);
    applyLiveTickResult(session, text, tier, result->agreementWords, count);
}

void PackageWhisperEngine::markTickSilent(const QUuid& session, int count)
{
    if (session != m_streamingSessionID)
        return;
    m_isLiveTranscribing = false;
    m_lastLiveTranscribedBufferCount = count;
}

void PackageWhisperEngine::handleLiveTickFailure(const QUuid& session, [[maybe_unused]] const QString& reason)
{
    // The buffers stay unhandled, for a later tick or the end of the stream.
    if (session != m_streamingSessionID)
        return;
    m_isLiveTranscribing = false;
    debugPrint("Live tick failed: %s", qUtf8Printable(reason));
}

void PackageWhisperEngine::applyLiveTickResult(const QUuid& session, const QString& text, PreviewTier tier,
    const std::optional<QList<AgreementWord>>& words, int count)
{
    if (session != m_streamingSessionID)
        return;
    m_isLiveTranscribing = false;
    if (text.isEmpty() || WhisperTextRules::isHallucination(text)) {
        qCInfo(whisperLog, "P7_TICK_DISCARDED empty-or-hallucination; buffers retained for tail");
        return;
    }
    QString delta;
    std::optional<QList<AgreementWord>> deltaWords;
    if (tier == PreviewTier::classic) {
        delta = text;
        deltaWords = words;
    } else {
        delta = WhisperTextRules::windowDeltaText(m_liveWindowTranscript, text);
        if (words)
            deltaWords = WhisperTextRules::windowDeltaWords(m_liveWindowAgreementWords, *words);
    }
    m_liveWindowTranscript = text;
    if (words && !words->isEmpty())
        m_liveWindowAgreementWords = *words;
    if (delta.isEmpty()) {
        qCInfo(whisperLog, "P7_TICK_DISCARDED empty-delta; buffers retained for tail");
        return;
    }

    m_lastLiveTranscribedBufferCount = count;
    m_liveSegmentTranscripts << delta;
    m_liveTranscriptAccumulated = m_liveSegmentTranscripts.join(QLatin1Char(' '));

    QString confirmed;
    QString pending;
    if (!words || words->isEmpty()) {
        confirmed = m_liveSegmentTranscripts.mid(0, m_liveSegmentTranscripts.size() - 1).join(QLatin1Char(' '));
        pending = delta;
    } else {
        if (deltaWords)
            m_liveAgreementWords.append(*deltaWords);
        const AgreementSnapshot snapshot = m_agreementEngine.ingest(m_liveAgreementWords);
        confirmed = snapshot.confirmedWords.join(QLatin1Char(' '));
        pending = snapshot.hypothesisWords.join(QLatin1Char(' '));
    }
    const double elapsed
        = m_streamingSessionStartedAt ? Clock::secondsBetween(*m_streamingSessionStartedAt, m_deps.clock.now()) : 0.0;
    qCInfo(whisperLog, "P7_UPDATE tier=%s elapsed=%.3fs confirmed=%d pending=%d", qUtf8Printable(tierName(tier)),
        elapsed, WhisperTextRules::whitespaceWordCount(confirmed), WhisperTextRules::whitespaceWordCount(pending));
    m_deps.notifications.post(QStringLiteral("LiveTranscriptionUpdate"),
        { { QStringLiteral("text"), confirmed }, { QStringLiteral("pending"), pending } });
}

// MARK: End of a stream

void PackageWhisperEngine::endStreamingTranscription(ResultCompletion completion)
{
    stopLiveTimer();
    if (!m_pipeline) {
        qCCritical(whisperLog, "❌ whisperPipeline nil at endStreaming");
        releaseStreamJob(m_streamingSessionID);
        completion(whisperFailure(WhisperError::Case::modelNotLoaded));
        return;
    }
    const QUuid session = m_streamingSessionID;
    std::shared_ptr<WhisperWork> previousTick = m_currentTick;
    if (previousTick)
        previousTick->cancel();
    if (m_streamingTask)
        m_streamingTask->cancel();
    auto work = std::make_shared<WhisperWork>();
    m_streamingTask = work;
    // Begins on a later turn, so the completion never runs inside this call.
    QMetaObject::invokeMethod(
        this,
        [this, session, pipeline = m_pipeline, previousTick, work, completion = std::move(completion)] {
            static_cast<void>(finishStreaming(session, pipeline, previousTick, work, completion));
        },
        Qt::QueuedConnection);
}

bool PackageWhisperEngine::isStale(const QUuid& session, const std::shared_ptr<WhisperWork>& work) const
{
    return work->isCancelled() || session != m_streamingSessionID;
}

QCoro::Task<> PackageWhisperEngine::finishStreaming(QUuid session, std::shared_ptr<Pipeline> pipeline,
    std::shared_ptr<WhisperWork> previousTick, std::shared_ptr<WhisperWork> work, ResultCompletion completion)
{
    const auto finished = qScopeGuard([work] { work->markFinished(); });
    QPointer<PackageWhisperEngine> self(this);
    if (previousTick) {
        qCInfo(whisperLog, "⏳ Cancelling in-flight live tick before final tail");
        co_await previousTick->waitUntilFinished();
    }
    if (!self || work->isCancelled())
        co_return;
    if (session != m_streamingSessionID) {
        qCInfo(whisperLog, "↩️ Abandoning stale streaming finalization");
        co_return;
    }
    const QDateTime settleStart = m_deps.clock.now();
    co_await decodeStreamTail(session, std::move(pipeline), work, std::move(completion));
    if (self)
        qCInfo(
            whisperLog, "✅ Streaming settle finished in %.3fs", Clock::secondsBetween(settleStart, m_deps.clock.now()));
}

QCoro::Task<> PackageWhisperEngine::decodeStreamTail(
    QUuid session, std::shared_ptr<Pipeline> pipeline, std::shared_ptr<WhisperWork> work, ResultCompletion completion)
{
    if (isStale(session, work))
        co_return;
    QPointer<PackageWhisperEngine> self(this);
    QList<AudioBuffer> all;
    QList<AudioBuffer> tail;
    {
        QMutexLocker lock(&m_bufferMutex);
        qCInfo(whisperLog, "🛑 endStreamingTranscription: buffers=%d committedSegments=%d whisperPipeline=%s",
            int(m_audioBuffers.size()), int(m_liveSegmentTranscripts.size()), m_pipeline ? "loaded" : "nil");
        all = std::exchange(m_audioBuffers, {});
    }
    const qsizetype start = m_liveSegmentTranscripts.isEmpty() ? 0 : m_lastLiveTranscribedBufferCount;
    if (start < all.size())
        tail = all.mid(start);
    const QStringList segments = m_liveSegmentTranscripts;

    double audioSeconds = 0.0;
    QString disposition = QStringLiteral("noSpeech");
    if (!all.isEmpty()) {
        for (const AudioBuffer& buffer : std::as_const(all))
            audioSeconds += double(buffer.frameLength()) / std::max(1.0, buffer.format.sampleRate);
        m_agreementEngine.shouldUseBatchFallback
            = m_agreementEngine.receivedWords() && m_agreementEngine.confirmed().size() < kMinimumConfirmedWords;
        disposition = m_agreementEngine.shouldUseBatchFallback && audioSeconds <= kFullAudioFallbackLimitSeconds
            ? QStringLiteral("batchFallback")
            : QStringLiteral("streamed");
    }
    qCInfo(whisperLog, "P7_DISPOSITION disposition=%s confirmed=%d audio=%.2fs", qUtf8Printable(disposition),
        int(m_agreementEngine.confirmed().size()), audioSeconds);

    if (disposition == QLatin1String("batchFallback")) {
        const QDateTime fallbackStart = m_deps.clock.now();
        qCInfo(whisperLog, "↩️ Agreement requested full-audio batch fallback");
        const Expected<QString> fallback = co_await runAgreementBatchFallback(all, pipeline, session, work);
        if (!self)
            co_return;
        // A text the final assembly would drop (empty or invented) is no answer: delivering it would
        // throw away the committed segments.
        if (fallback && !WhisperTextRules::assembleStream({}, *fallback).finalText.isEmpty()) {
            qCInfo(whisperLog, "✅ Agreement batch fallback finished in %.3fs",
                Clock::secondsBetween(fallbackStart, m_deps.clock.now()));
            if (!isStale(session, work))
                finishStreamingResult(session, {}, *fallback, std::move(completion));
            co_return;
        }
        if (isStale(session, work))
            co_return;
        qCCritical(whisperLog, "⚠️ Agreement batch fallback failed; retaining normal tail result");
    } else if (!all.isEmpty() && m_agreementEngine.shouldUseBatchFallback) {
        qCInfo(whisperLog, "⚠️ Agreement fallback skipped at %.2fs; max duration is %.2fs", audioSeconds,
            kFullAudioFallbackLimitSeconds);
    }
    all.clear();

    if (tail.isEmpty()) {
        if (segments.isEmpty())
            qCInfo(whisperLog, "ℹ️ No speech buffers committed at endStreaming");
        finishStreamingResult(session, segments, std::nullopt, std::move(completion));
        co_return;
    }
    qCInfo(whisperLog, "🔄 Task started: decoding tail of %d buffers", int(tail.size()));
    qint64 frames = 0;
    for (const AudioBuffer& buffer : std::as_const(tail))
        frames += qint64(buffer.frameLength());
    const double rate = tail.front().format.sampleRate;
    qCInfo(whisperLog, "📊 Tail audio: %.2fs (%d frames, %.0fHz)", rate > 0 ? double(frames) / rate : 0.0, int(frames),
        rate);

    Expected<QList<float>, WhisperError> samples = WhisperAudio::resampleTo16kMono(tail);
    tail.clear();
    if (!samples) {
        qCCritical(whisperLog, "❌ Transcription Task FAILED: %s", qUtf8Printable(samples.error().description()));
        deliverAfterTailFailure(session, segments, asError(samples.error()), std::move(completion));
        co_return;
    }
    qCInfo(whisperLog, "✅ Converted tail to %d samples", int(samples->size()));
    if (isStale(session, work))
        co_return;
    const std::optional<QList<float>> speech = co_await joinedSpeechSamples(*samples, QStringLiteral("final tail"));
    if (!self)
        co_return;
    if (!speech) {
        if (!isStale(session, work))
            finishStreamingResult(session, segments, std::nullopt, std::move(completion));
        co_return;
    }
    if (PerformanceMonitor* monitor = performanceMonitor())
        monitor->markTranscriptionStarted(QString::fromLatin1(kStreamEngineLabel), modelNameForRecords());
    const std::optional<Expected<WhisperTranscriptionResult>> settled
        = co_await settleTail(*speech, pipeline, session, work);
    if (!self)
        co_return;
    if (!settled) {
        qCInfo(whisperLog, "↩️ Final streaming settle cancelled");
        co_return;
    }
    if (!*settled) {
        qCCritical(whisperLog, "❌ Transcription Task FAILED: %s", qUtf8Printable(settled->error().message));
        deliverAfterTailFailure(session, segments, settled->error(), std::move(completion));
        co_return;
    }
    const WhisperTranscriptionResult& result = settled->value();
    const QString tailText = trimmedText(result.outputText);
    qCInfo(whisperLog, "📝 Tail transcription: chars=%d", int(tailText.size()));
    if (PerformanceMonitor* monitor = performanceMonitor())
        monitor->markTranscriptionCompleted(WhisperTextRules::wordCount(result.outputText));
    if (isStale(session, work))
        co_return;
    finishStreamingResult(
        session, segments, tailText.isEmpty() ? std::nullopt : std::optional<QString>(tailText), std::move(completion));
}

QCoro::Task<Expected<QString>> PackageWhisperEngine::runAgreementBatchFallback(
    QList<AudioBuffer> buffers, std::shared_ptr<Pipeline> pipeline, QUuid session, std::shared_ptr<WhisperWork> work)
{
    const Error noAudio = asError(WhisperError(WhisperError::Case::noAudioData));
    if (buffers.isEmpty() || isStale(session, work))
        co_return unexpected(noAudio);
    QPointer<PackageWhisperEngine> self(this);
    Expected<QList<float>, WhisperError> samples = WhisperAudio::resampleTo16kMono(buffers);
    buffers.clear();
    if (!samples)
        co_return unexpected(asError(samples.error()));
    const std::optional<QList<float>> speech
        = co_await joinedSpeechSamples(*samples, QStringLiteral("agreement batch fallback"));
    if (!self || !speech)
        co_return unexpected(noAudio);
    const std::shared_ptr<DecodeContext> context = m_streamContext;
    const bool detect = context->detectedLanguage ? m_deps.settings.translateToEnglish() : true;
    const Expected<WhisperTranscriptionResult> result = co_await decodeWindow(*speech, pipeline, detect, true, context);
    if (!result)
        co_return unexpected(result.error());
    co_return trimmedText(result->outputText);
}

QCoro::Task<std::optional<Expected<WhisperTranscriptionResult>>> PackageWhisperEngine::settleTail(
    QList<float> speech, std::shared_ptr<Pipeline> pipeline, QUuid session, std::shared_ptr<WhisperWork> work)
{
    QPointer<PackageWhisperEngine> self(this);
    const QDateTime settleStart = m_deps.clock.now();
    const std::shared_ptr<DecodeContext> context = m_streamContext;
    // Successful passes in pass order; a failed pass is left out rather than failing the others.
    QList<WhisperTranscriptionResult> passes;
    std::optional<Error> lastError;
    for (int pass = 0; pass < 3; ++pass) {
        if (!self || isStale(session, work))
            co_return std::nullopt;
        const bool detect = context->detectedLanguage ? m_deps.settings.translateToEnglish() : true;
        Expected<WhisperTranscriptionResult> result = co_await decodeWindow(speech, pipeline, detect, true, context);
        if (!self)
            co_return std::nullopt;
        if (result)
            passes << std::move(*result);
        else
            lastError = result.error();
    }
    if (passes.isEmpty())
        co_return Expected<WhisperTranscriptionResult>(unexpected(*lastError));
    const double seconds = Clock::secondsBetween(settleStart, m_deps.clock.now());
    for (qsizetype i = 0; i < passes.size(); ++i) {
        const QString text = trimmedText(passes.at(i).outputText);
        qsizetype agreeing = 0;
        for (const WhisperTranscriptionResult& other : std::as_const(passes))
            agreeing += trimmedText(other.outputText) == text ? 1 : 0;
        if (agreeing >= 2) {
            qCInfo(
                whisperLog, "✅ Tail settle chose exact agreement across %d/3 passes in %.3fs", int(agreeing), seconds);
            co_return Expected<WhisperTranscriptionResult>(passes.at(i));
        }
    }
    qCInfo(whisperLog, "ℹ️ Tail settle found no exact pair; chose first pass in %.3fs", seconds);
    co_return Expected<WhisperTranscriptionResult>(passes.front());
}

void PackageWhisperEngine::deliverAfterTailFailure(
    const QUuid& session, const QStringList& segments, const Error& error, ResultCompletion completion)
{
    if (session != m_streamingSessionID)
        return;
    if (!WhisperTextRules::assembleStream(segments, std::nullopt).finalText.isEmpty()) {
        finishStreamingResult(session, segments, std::nullopt, std::move(completion));
        return;
    }
    debugPrint("❌ Streaming transcription failed: %s", qUtf8Printable(error.message));
    releaseStreamJob(session);
    completion(unexpected(transcriptionFailure(error)));
}

void PackageWhisperEngine::finishStreamingResult(
    QUuid session, const QStringList& segments, const std::optional<QString>& tail, ResultCompletion completion)
{
    const WhisperTextRules::StreamText text = WhisperTextRules::assembleStream(segments, tail);
    WhisperTranscriptionResult result;
    if (!text.finalText.isEmpty()) {
        result.outputText = corrected(text.finalText);
        result.originalText = text.finalText;
        result.committedPrefix = text.committedText;
    } else {
        qCInfo(whisperLog, "ℹ️ No speech in final streaming result");
    }
    // Delivered on a later turn, so the completion never runs inside the step that finished the text.
    QPointer<PackageWhisperEngine> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, session, result, completion] {
            if (!self || session != self->m_streamingSessionID)
                return;
            self->setCurrentText(result.outputText);
            self->releaseStreamJob(session);
            if (!result.outputText.isEmpty())
                qCInfo(whisperLog, "✅ Final cleaned: chars=%d", int(result.outputText.size()));
            completion(result);
        },
        Qt::QueuedConnection);
}

// MARK: State

void PackageWhisperEngine::beginJob()
{
    if (++m_runningJobs == 1)
        emit isProcessingChanged();
}

void PackageWhisperEngine::endJob()
{
    if (m_runningJobs == 0)
        return;
    if (--m_runningJobs == 0)
        emit isProcessingChanged();
}

void PackageWhisperEngine::holdStreamJob(const QUuid& session)
{
    if (m_streamJobSession)
        releaseStreamJob(*m_streamJobSession);
    m_streamJobSession = session;
    beginJob();
}

void PackageWhisperEngine::releaseStreamJob(const QUuid& session)
{
    if (m_streamJobSession != session)
        return;
    m_streamJobSession.reset();
    endJob();
}

void PackageWhisperEngine::setAvailable(bool available)
{
    m_isAvailable = available;
    emit isAvailableChanged(available);
}

void PackageWhisperEngine::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void PackageWhisperEngine::setLoadingProgress(double progress)
{
    m_loadingProgress = progress;
    emit loadingProgressChanged();
}

void PackageWhisperEngine::setLoadingStage(const QString& stage)
{
    m_loadingStage = stage;
    emit loadingStageChanged();
}

void PackageWhisperEngine::setLoadedModelName(const std::optional<QString>& name)
{
    if (m_loadedModelName == name)
        return;
    m_loadedModelName = name;
    emit loadedModelNameChanged();
}

void PackageWhisperEngine::setCurrentText(const QString& text)
{
    if (m_currentText == text)
        return;
    m_currentText = text;
    emit currentTextChanged();
}

QString PackageWhisperEngine::corrected(const QString& text) const
{
    return m_deps.spokenSelfCorrections ? m_deps.spokenSelfCorrections(text) : text;
}

QString PackageWhisperEngine::modelNameForRecords() const
{
    return m_loadedModelName.value_or(QStringLiteral("unknown"));
}

PerformanceMonitor* PackageWhisperEngine::performanceMonitor() const
{
    return m_deps.performanceMonitor ? m_deps.performanceMonitor() : nullptr;
}

QString PackageWhisperEngine::tierName(PreviewTier tier)
{
    switch (tier) {
    case PreviewTier::classic:
        return QStringLiteral("classic");
    case PreviewTier::balanced:
        return QStringLiteral("balanced");
    case PreviewTier::reactive:
        return QStringLiteral("reactive");
    }
    return {};
}
