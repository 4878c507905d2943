/*
 * Transcribes recordings with Whisper and ties model loading, decoding and live streaming together
 * behind one engine. A recording is checked, queued to a later turn, read through a temporary
 * file, resampled, cut into speech windows, decoded window by window and merged. Live calls go
 * straight to the stream object, which reports back by signals. Both paths share the running-job
 * count and the current text, so each beginJob needs its endJob.
 */
#include "services/recognition/PackageWhisperEngine.h"

#include "platform/AudioFile.h"
#include "services/recognition/TemporaryAudioFile.h"
#include "services/recognition/WhisperAudio.h"
#include "services/recognition/WhisperErrors.h"
#include "services/recognition/WhisperTextRules.h"
#include "services/records/PerformanceMonitor.h"

#include <QPointer>
#include <limits>

namespace {
using WhisperError = WhisperEngine::WhisperError;
using WhisperErrors::asError;
using WhisperErrors::transcriptionFailure;
using WhisperErrors::whisperFailure;
} // namespace

// The loader, decoder and stream are built from m_deps, and the stream also takes the other two,
// so the members' declaration order in the class must stay as it is.
PackageWhisperEngine::PackageWhisperEngine(Dependencies dependencies, QObject* parent)
    : WhisperEngine(parent)
    , m_deps(std::move(dependencies))
    , m_loader({ m_deps.package, m_deps.clock, m_deps.modelManager, m_deps.modelsRoot })
    , m_decoder(
          { m_deps.settings, m_deps.voiceActivityEnabled, m_deps.detectSpeechSpans, m_deps.spokenSelfCorrections })
    , m_stream({ m_loader, m_decoder, m_deps.clock, m_deps.settings, m_deps.notifications, m_deps.performanceMonitor })
{
    connect(&m_loader, &WhisperModelLoader::isAvailableChanged, this, &WhisperEngine::isAvailableChanged);
    connect(&m_loader, &WhisperModelLoader::loadedModelNameChanged, this, &WhisperEngine::loadedModelNameChanged);
    connect(&m_loader, &WhisperModelLoader::isLoadingChanged, this, &PackageWhisperEngine::isLoadingChanged);
    connect(
        &m_loader, &WhisperModelLoader::loadingProgressChanged, this, &PackageWhisperEngine::loadingProgressChanged);
    connect(&m_loader, &WhisperModelLoader::loadingStageChanged, this, &PackageWhisperEngine::loadingStageChanged);
    // The stream's jobs go into the same count as recordings, so isProcessing covers both kinds of
    // work.
    connect(&m_stream, &WhisperLiveStream::jobStarted, this, &PackageWhisperEngine::beginJob);
    connect(&m_stream, &WhisperLiveStream::jobEnded, this, &PackageWhisperEngine::endJob);
    connect(&m_stream, &WhisperLiveStream::textChanged, this, &PackageWhisperEngine::setCurrentText);
}

PackageWhisperEngine::~PackageWhisperEngine() = default;

void PackageWhisperEngine::loadModel(const AIModel& model, LoadCompletion completion)
{
    m_loader.loadModel(model, std::move(completion));
}

// MARK: Transcription of a recording

void PackageWhisperEngine::transcribe(const QByteArray& audio, ResultCompletion completion)
{
    // Refusals answer inside this call and start no job, so the previous text and the processing
    // state stay untouched.
    if (audio.isEmpty()) {
        completion(whisperFailure(WhisperError::Case::noAudioData));
        return;
    }
    if (!m_loader.pipeline()) {
        completion(whisperFailure(WhisperError::Case::modelNotLoaded));
        return;
    }
    // Counted now and not on the later turn, so isProcessing is already true when this call
    // returns.
    beginJob();
    m_stream.setSessionStartedAt(m_deps.clock.now());
    setCurrentText(QString());
    if (PerformanceMonitor* monitor = performanceMonitor())
        monitor->markAudioConversionStarted(audio.size());
    // The work begins on a later turn, so the completion never runs inside this call.
    QMetaObject::invokeMethod(
        this,
        [this, audio, pipeline = m_loader.pipeline(), completion = std::move(completion)] {
            // The pipeline was captured when transcribe was called, so a model change before this
            // turn does not affect the recording. The new context is shared by the windows of this
            // one recording.
            static_cast<void>(runTranscription(audio, pipeline, std::make_shared<DecodeContext>(), completion));
        },
        Qt::QueuedConnection);
}

// The audio is looked at after the load, so an empty recording still loads the model and then
// fails with noAudioData.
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

// The arguments are held by value because they must survive the waits. If the engine is destroyed
// during one, the coroutine stops without calling the completion.
QCoro::Task<> PackageWhisperEngine::runTranscription(QByteArray audio, std::shared_ptr<Pipeline> pipeline,
    std::shared_ptr<DecodeContext> context, ResultCompletion completion)
{
    QPointer<PackageWhisperEngine> self(this);
    // Usable only while the engine exists, hence the self checks that come before it after each
    // wait. The job ends first, so the completion already sees the updated processing state.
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
        = co_await m_decoder.speechWindows(std::move(*samples), QStringLiteral("batch dictation"));
    if (!self)
        co_return;
    // A recording without detected speech ends as a failure with noAudioData as its cause, not as
    // an empty result.
    if (!windows) {
        fail(asError(WhisperError(WhisperError::Case::noAudioData)));
        co_return;
    }
    QList<WhisperTranscriptionResult> results;
    for (qsizetype i = 0; i < windows->size(); ++i) {
        // The first window leaves the choice to the decoder and later ones pass false: three
        // windows get no value, false, false.
        const std::optional<bool> detect = i == 0 ? std::nullopt : std::optional<bool>(false);
        Expected<WhisperTranscriptionResult> decoded
            = co_await m_decoder.decodeWindow(windows->at(i), pipeline, detect, true, context);
        if (!self)
            co_return;
        // One failed window fails the whole recording; the results of earlier windows are
        // discarded.
        if (!decoded) {
            fail(decoded.error());
            co_return;
        }
        results << *decoded;
    }
    const WhisperTranscriptionResult merged = WhisperTextRules::mergeWindowResults(results);
    if (PerformanceMonitor* monitor = performanceMonitor())
        monitor->markTranscriptionCompleted(WhisperTextRules::wordCount(merged.outputText));
    // The completion comes last, so its caller finds the final text published and this job no
    // longer counted.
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
    // Accepts 1 to 4294967295 frames; an empty recording or a negative count is a format error.
    if (frames <= 0 || frames > qint64(std::numeric_limits<quint32>::max()) || reader->format().channelCount < 1)
        return whisperFailure(WhisperError::Case::audioFormatError);
    AudioBuffer buffer;
    if (reader->read(buffer, frames) < 0)
        return whisperFailure(
            WhisperError::Case::transcriptionFailed, Error(QStringLiteral("The recording could not be read.")));
    // The samples keep the recording's own rate and channels here; runTranscription converts them
    // afterwards.
    buffer.format = reader->format();
    return buffer;
}

// MARK: Live streaming

void PackageWhisperEngine::startStreamingTranscription(ResultCompletion completion)
{
    m_stream.start(std::move(completion));
}

void PackageWhisperEngine::appendAudioBuffer(const AudioBuffer& buffer)
{
    // May be called off the main thread, so it must not touch the job count or the current text.
    m_stream.append(buffer);
}

void PackageWhisperEngine::endStreamingTranscription(ResultCompletion completion)
{
    m_stream.end(std::move(completion));
}

void PackageWhisperEngine::resetStreamingSession()
{
    m_stream.reset();
}

// MARK: State

void PackageWhisperEngine::beginJob()
{
    // Signals mark the edges only: with two overlapping jobs the count goes 1, 2, 1, 0 and the
    // signal fires at the first 1 and at 0.
    if (++m_runningJobs == 1)
        emit isProcessingChanged();
}

void PackageWhisperEngine::endJob()
{
    // A surplus call is ignored. A count of -1 would make the next beginJob reach 0 and send no
    // signal.
    if (m_runningJobs == 0)
        return;
    if (--m_runningJobs == 0)
        emit isProcessingChanged();
}

void PackageWhisperEngine::setCurrentText(const QString& text)
{
    if (m_currentText == text)
        return;
    m_currentText = text;
    emit currentTextChanged();
}

QString PackageWhisperEngine::modelNameForRecords() const
{
    return m_loader.loadedModelName().value_or(QStringLiteral("unknown"));
}

PerformanceMonitor* PackageWhisperEngine::performanceMonitor() const
{
    // Asked anew at each use and possibly null, so callers check the result and do not keep it
    // across a wait.
    return m_deps.performanceMonitor ? m_deps.performanceMonitor() : nullptr;
}
