/*
 * Runs live dictation as a chain of recognition sessions, recognizes recorded files one call at a
 * time, and passes other requests to the router. A live take begins in startLiveTranscription;
 * session results come to handleSessionResult, which collects finished texts and opens the next
 * session while the user still speaks. After stopLiveTranscription the take ends in
 * finalizeLiveTranscription, through the final result, an error or the deadline, whichever comes
 * first. Buffers reach the running session through a serial queue, which shares the feed fields
 * with the other methods under m_feedMutex. A generation number keeps the results of replaced
 * sessions out.
 */
#include "services/recognition/SystemTranscriptionEngine.h"

#include "platform/AppPaths.h"
#include "platform/PrivateFiles.h"
#include "platform/SerialQueue.h"
#include "services/audio/AudioChunker.h"
#include "services/models/ModelManager.h"
#include "services/recognition/DeepgramTranscriptionService.h"
#include "services/recognition/GroqTranscriptionService.h"
#include "services/recognition/ParakeetEngine.h"
#include "services/recognition/SpokenSelfCorrections.h"
#include "services/recognition/WhisperEngine.h"
#include "services/settings/AppSettings.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryFile>
#include <cmath>

namespace {

// Session errors after which the recognizer is simply started again while the user still speaks.
constexpr int kRestartableCodes[] = { 203, 209, 216, 1110 };
// The wait after a stop for the last result; when it runs out, the text heard so far is delivered.
constexpr Clock::Milliseconds kFinalResultDeadline = 3000;

using TranscriptionError = TranscriptionEngine::TranscriptionError;

Unexpected<TranscriptionError> failure(TranscriptionError::Case kind)
{
    return unexpected(TranscriptionError(kind));
}

bool isRestartable(int code)
{
    return std::find(std::begin(kRestartableCodes), std::end(kRestartableCodes), code) != std::end(kRestartableCodes);
}

} // namespace

// Stores the shared accessors themselves, not their results, so no service is fetched here. The
// recognizer factory and the clock keep the defaults given in the struct.
SystemTranscriptionEngine::Dependencies SystemTranscriptionEngine::defaultDependencies()
{
    Dependencies deps;
    deps.settings = &AppSettings::shared;
    deps.modelManager = &ModelManager::shared;
    deps.whisperEngine = &WhisperEngine::shared;
    deps.parakeetEngine = &ParakeetEngine::shared;
    deps.groqService = &GroqTranscriptionService::shared;
    deps.deepgramService = &DeepgramTranscriptionService::shared;
    deps.spokenSelfCorrections = [](const QString& text) { return applySpokenSelfCorrections(text); };
    deps.temporaryDirectory = &PrivateFiles::directory;
    return deps;
}

TranscriptionRouter::Dependencies SystemTranscriptionEngine::routerDependencies()
{
    TranscriptionRouter::Dependencies deps;
    deps.settings = m_deps.settings;
    deps.modelManager = m_deps.modelManager;
    deps.whisperEngine = m_deps.whisperEngine;
    deps.parakeetEngine = m_deps.parakeetEngine;
    deps.groqService = m_deps.groqService;
    deps.deepgramService = m_deps.deepgramService;
    deps.spokenSelfCorrections = m_deps.spokenSelfCorrections;
    // The bare this is enough because the router is a member and goes away with the engine.
    deps.systemSpeech = [this](const QByteArray& audio, TextCompletion completion) {
        transcribeWithAppleSpeech(audio, std::move(completion));
    };
    return deps;
}

SystemTranscriptionEngine::SystemTranscriptionEngine(Dependencies dependencies, QObject* parent)
    : TranscriptionEngine(parent)
    , m_deps(std::move(dependencies))
    , m_router(routerDependencies())
    , m_audioProcessingQueue(std::make_unique<SerialQueue>(QStringLiteral("com.sayloren.audioProcessing")))
{
    // The recognizer must exist before checkPermission, which asks it for the authorization
    // status.
    setupSpeechRecognizer();
    checkPermission();
}

SystemTranscriptionEngine::~SystemTranscriptionEngine()
{
    // The queue's jobs use a bare this, so the queue goes first, while the mutex and the feed they
    // touch still exist.
    m_audioProcessingQueue.reset();
    if (m_recognitionTask)
        m_recognitionTask->cancel();
    // The result callbacks delete a recording only while the engine is alive, so recordings still
    // in use are deleted here.
    for (const FileRecognition& recognition : std::as_const(m_fileRecognitions)) {
        recognition.task->cancel();
        QFile::remove(recognition.path);
    }
}

void SystemTranscriptionEngine::setCurrentLanguage(const QString& locale)
{
    m_currentLanguage = locale;
    setupSpeechRecognizer();
}

void SystemTranscriptionEngine::setupSpeechRecognizer()
{
    // With no factory, or a factory that yields nothing, the engine counts as unavailable. The
    // signal is sent only when availability really changes.
    m_speechRecognizer = m_deps.makeRecognizer ? m_deps.makeRecognizer(m_currentLanguage) : nullptr;
    const bool available = m_speechRecognizer && m_speechRecognizer->isAvailable();
    if (available != m_isAvailable) {
        m_isAvailable = available;
        emit isAvailableChanged(available);
    }
}

// Reads the status now but publishes it in a later turn of the event loop, so whoever creates the
// engine can still connect to the signal. Until that turn a new engine reports no permission, and
// a live start is refused.
void SystemTranscriptionEngine::checkPermission()
{
    const bool granted = m_speechRecognizer
        && m_speechRecognizer->authorizationStatus() == SystemSpeechRecognizer::AuthorizationStatus::authorized;
    QMetaObject::invokeMethod(
        this,
        [this, granted] {
            m_isPermissionGranted = granted;
            emit isPermissionGrantedChanged(granted);
        },
        Qt::QueuedConnection);
}

void SystemTranscriptionEngine::requestPermission(std::function<void(bool granted)> completion)
{
    // Without a recognizer there is nobody to ask, so the answer is a refusal. It is queued so
    // that the completion does not run inside this call.
    if (!m_speechRecognizer) {
        QMetaObject::invokeMethod(
            this,
            [this, completion = std::move(completion)] {
                m_isPermissionGranted = false;
                emit isPermissionGrantedChanged(false);
                if (completion)
                    completion(false);
            },
            Qt::QueuedConnection);
        return;
    }
    QPointer<SystemTranscriptionEngine> self(this);
    m_speechRecognizer->requestAuthorization(
        [self, completion = std::move(completion)](SystemSpeechRecognizer::AuthorizationStatus status) {
            const bool granted = status == SystemSpeechRecognizer::AuthorizationStatus::authorized;
            if (self) {
                self->m_isPermissionGranted = granted;
                emit self->isPermissionGrantedChanged(granted);
            }
            // The caller gets its answer even if the engine was destroyed while the user was
            // deciding; only the engine's own state depends on self.
            if (completion)
                completion(granted);
        });
}

void SystemTranscriptionEngine::setProcessing(bool processing)
{
    if (processing == m_isProcessing)
        return;
    m_isProcessing = processing;
    emit isProcessingChanged(processing);
}

void SystemTranscriptionEngine::setCurrentText(const QString& text)
{
    // An unchanged text sends no signal, so a final result equal to the last hypothesis does not
    // notify listeners of currentText again.
    if (text == m_currentText)
        return;
    m_currentText = text;
    emit currentTextChanged(text);
}

QString SystemTranscriptionEngine::corrected(const QString& text) const
{
    return m_deps.spokenSelfCorrections ? m_deps.spokenSelfCorrections(text) : text;
}

// Format and task change together under the lock, so a queued buffer sees a matching pair. No
// format means the feed is closed, even when a task is given.
void SystemTranscriptionEngine::setFeed(
    std::optional<AudioFormat> format, std::shared_ptr<SystemSpeechRecognizer::LiveTask> task)
{
    QMutexLocker lock(&m_feedMutex);
    m_feedFormat = format;
    m_feedTask = std::move(task);
}

// Live recognition

void SystemTranscriptionEngine::startLiveTranscription(const AudioFormat& format, TextCompletion completion)
{
    // A start during a running take is ignored, and its completion is not called.
    if (m_isTranscribing)
        return;

    // After a stop the previous take may still be waiting for its last result. Its timer and task
    // end here, and the new generation number makes its late results be dropped.
    m_finalizeTimer.cancel();
    if (m_recognitionTask)
        m_recognitionTask->cancel();
    m_recognitionTask.reset();
    ++m_sessionGeneration;
    {
        QMutexLocker lock(&m_feedMutex);
        m_feedTask.reset();
        m_bufferCount = 0;
        m_totalFrames = 0;
        m_lastSessionFrameCount = 0;
    }
    m_sessionRestartCount = 0;
    m_accumulatedTranscriptions.clear();
    m_currentSessionText.clear();

    // The refusal comes before any live state is set up, and a missing recognizer is reported
    // ahead of a missing permission.
    std::optional<TranscriptionError::Case> refusal;
    if (!m_isAvailable)
        refusal = TranscriptionError::Case::unavailable;
    else if (!m_isPermissionGranted)
        refusal = TranscriptionError::Case::permissionDenied;
    if (refusal) {
        m_isTranscribing = false;
        setProcessing(false);
        if (completion)
            completion(failure(*refusal));
        return;
    }

    m_isTranscribing = true;
    setProcessing(true);
    setCurrentText(QString());
    m_liveInputFormat = format;
    m_liveCompletion = std::move(completion);
    m_stopCompletionFired = false;

    // The 16-bit conversion needs a real rate and at least one channel.
    if (!(format.sampleRate > 0) || !std::isfinite(format.sampleRate) || format.channelCount <= 0) {
        // A NaN rate ends up here too, since NaN > 0 is false. The completion is moved out first
        // because clearLiveState discards it, and it is called last, when the engine is idle again
        // and can take a new start.
        TextCompletion pending = std::move(m_liveCompletion);
        clearLiveState();
        if (pending)
            pending(failure(TranscriptionError::Case::audioFormatError));
        return;
    }
    // The format stays in the feed for the whole take; each session then only puts in its own
    // task.
    setFeed(format, nullptr);
    startRecognitionSession();
}

// Drops the completion without calling it, so a caller that owes an answer must move it out
// beforehand.
void SystemTranscriptionEngine::clearLiveState()
{
    m_isTranscribing = false;
    setProcessing(false);
    setFeed(std::nullopt, nullptr);
    m_liveInputFormat.reset();
    m_liveCompletion = nullptr;
}

// Serves both the first session of a take and each later one. The texts collected so far are left
// alone, which is how they carry over from session to session.
void SystemTranscriptionEngine::startRecognitionSession()
{
    if (m_recognitionTask)
        m_recognitionTask->cancel();
    m_recognitionTask.reset();
    // The callback below keeps this number. On a new engine the start raises it to 1 and the first
    // session to 2; a restart makes it 3, and anything still arriving with 2 is ignored.
    const quint64 generation = ++m_sessionGeneration;
    {
        QMutexLocker lock(&m_feedMutex);
        m_feedTask.reset();
        m_lastSessionFrameCount = 0;
    }

    if (!m_speechRecognizer || !m_liveInputFormat) {
        setProcessing(false);
        // Delivered once: the completion is called at most once per live recognition.
        if (TextCompletion pending = std::move(m_liveCompletion)) {
            m_liveCompletion = nullptr;
            m_stopCompletionFired = true;
            pending(failure(TranscriptionError::Case::unavailable));
        }
        return;
    }

    QPointer<SystemTranscriptionEngine> self(this);
    m_recognitionTask = m_speechRecognizer->recognizeLive(m_liveInputFormat->sampleRate,
        m_liveInputFormat->channelCount, true, [self, generation](Expected<SystemSpeechRecognizer::Result> result) {
            if (self)
                self->handleSessionResult(generation, std::move(result));
        });
    // The lock is taken only after recognizeLive has returned, so the queue is not held up while
    // the recognizer starts.
    QMutexLocker lock(&m_feedMutex);
    m_feedTask = m_recognitionTask;
}

void SystemTranscriptionEngine::appendAudioBuffer(const AudioBuffer& buffer)
{
    // The job holds its own copy of the buffer, and the conversion runs on the queue, so the
    // calling thread does neither the work nor the waiting for it. The queue keeps the buffers in
    // the order they were appended.
    m_audioProcessingQueue->dispatch([this, buffer] {
        std::shared_ptr<SystemSpeechRecognizer::LiveTask> task;
        std::vector<std::vector<std::int16_t>> converted;
        {
            QMutexLocker lock(&m_feedMutex);
            if (!m_feedFormat)
                return;
            ++m_bufferCount;
            m_totalFrames += buffer.frameLength();
            m_lastSessionFrameCount += buffer.frameLength();
            // The converter was built for the start's format; other buffers cannot go through it.
            if (buffer.format != *m_feedFormat || int(buffer.channels.size()) != m_feedFormat->channelCount
                || buffer.frameLength() == 0)
                return;
            // The job takes its own share of the task, so a restart on the main thread cannot
            // destroy it during the conversion, which runs without the lock.
            task = m_feedTask;
        }
        // Between two sessions the feed has no task, and a buffer handled then is dropped.
        if (!task)
            return;
        converted.reserve(buffer.channels.size());
        for (const std::vector<float>& channel : buffer.channels) {
            // Channels of unequal length drop the whole buffer, so the recognizer does not get a
            // partly filled one.
            if (channel.size() != buffer.frameLength())
                return;
            std::vector<std::int16_t>& samples = converted.emplace_back(channel.size());
            // The upper limit is one step below 1.0 because 16-bit samples end at 32767: 1.0
            // becomes 32767, 0.5 becomes 16384 and -1.0 becomes -32768. Without the clamp, 1.0
            // would give 32768 and overflow.
            for (std::size_t i = 0; i < channel.size(); ++i)
                samples[i] = std::int16_t(std::lrint(std::clamp(channel[i], -1.0f, 32767.0f / 32768.0f) * 32768.0f));
        }
        task->appendAudio(std::move(converted));
    });
}

void SystemTranscriptionEngine::stopLiveTranscription()
{
    // Buffers already queued must reach the task before its audio is ended, or the last words
    // would be lost.
    m_audioProcessingQueue->waitUntilIdle();
    if (m_recognitionTask)
        m_recognitionTask->endAudio();
    // Removing the format closes the feed to buffers that arrive later, while the task keeps
    // running to produce its last result.
    setFeed(std::nullopt, m_recognitionTask);
    // From here on handleSessionResult treats a final result or an error as the end of the take
    // instead of opening another session.
    m_isTranscribing = false;
    m_liveInputFormat.reset();
    // A cancelled recognition stays delivered: nothing may arrive for it after the cancel.
    if (m_liveCompletion)
        m_stopCompletionFired = false;
    m_finalizeTimer.cancel();
    QPointer<SystemTranscriptionEngine> self(this);
    // Covers a recognizer that never sends its last result. If one arrives in time,
    // finalizeLiveTranscription cancels this timer.
    m_finalizeTimer = m_deps.clock().callAfter(kFinalResultDeadline, this, [self] {
        if (self)
            self->finalizeLiveTranscription(QStringLiteral("timeout"));
    });
}

// Handles three cases: a hypothesis updates the shown text, a final result closes one session, and
// an error either restarts the recognition or ends the take.
void SystemTranscriptionEngine::handleSessionResult(quint64 generation, Expected<SystemSpeechRecognizer::Result> result)
{
    if (generation != m_sessionGeneration)
        return;
    if (result.hasValue()) {
        const QString text = result->text;
        m_currentSessionText = text;
        // The shown text is rebuilt each time from the finished sessions plus the current one.
        // With "one two" finished, the hypotheses "three" and then "three four" replace each other
        // and do not pile up.
        const QString heard = AudioChunker::mergeTranscripts(m_accumulatedTranscriptions + QStringList { text });
        setCurrentText(heard);
        emit liveTextChanged(heard);
        if (!result->isFinal)
            return;
        m_accumulatedTranscriptions.append(text);
        // The text now stands in the accumulated list; left here as well, it would be added a
        // second time at the end.
        m_currentSessionText.clear();
        if (m_isTranscribing) {
            ++m_sessionRestartCount;
            startRecognitionSession();
        } else {
            finalizeLiveTranscription(QStringLiteral("isFinal after stop"));
        }
        return;
    }

    const Error error = result.error();
    const bool wasListening = m_isTranscribing;
    if (wasListening && isRestartable(error.code)) {
        // The failed session sends no final result, so its last hypothesis is kept as that
        // session's text before the next one starts. Code 1110 during speech, for example, costs
        // no words already heard.
        if (!m_currentSessionText.isEmpty())
            m_accumulatedTranscriptions.append(m_currentSessionText);
        m_currentSessionText.clear();
        ++m_sessionRestartCount;
        startRecognitionSession();
        return;
    }
    if (!m_currentSessionText.isEmpty())
        m_accumulatedTranscriptions.append(m_currentSessionText);
    m_currentSessionText.clear();
    // Once the user has stopped, an error just marks the end: what was heard is delivered as a
    // success, even if it is empty.
    if (!wasListening) {
        finalizeLiveTranscription(QStringLiteral("error after stop"));
        return;
    }
    m_isTranscribing = false;
    setProcessing(false);
    setFeed(std::nullopt, nullptr);
    // The member is emptied and the take marked as delivered before the call, so nothing can
    // deliver it twice and the callback may start a new one.
    TextCompletion completion = std::move(m_liveCompletion);
    m_liveCompletion = nullptr;
    m_stopCompletionFired = true;
    if (!completion)
        return;
    // Any text heard outweighs the error; the error is reported only when there is none.
    if (!m_accumulatedTranscriptions.isEmpty())
        completion(corrected(AudioChunker::mergeTranscripts(m_accumulatedTranscriptions)));
    else
        completion(unexpected(TranscriptionError::recognitionError(error)));
}

// The final result, an error after the stop and the deadline can each lead here. The first to
// arrive delivers, and the flag turns the others away, as does a new take that is already
// listening.
void SystemTranscriptionEngine::finalizeLiveTranscription(const QString& reason)
{
    Q_UNUSED(reason)
    if (m_stopCompletionFired || m_isTranscribing)
        return;
    m_stopCompletionFired = true;
    m_finalizeTimer.cancel();
    // A hypothesis that never became final still counts as the last piece of the transcript.
    QStringList texts = m_accumulatedTranscriptions;
    if (!m_currentSessionText.isEmpty())
        texts.append(m_currentSessionText);
    m_accumulatedTranscriptions.clear();
    m_currentSessionText.clear();

    TextCompletion completion = std::move(m_liveCompletion);
    m_liveCompletion = nullptr;
    setProcessing(false);
    if (m_recognitionTask)
        m_recognitionTask->cancel();
    m_recognitionTask.reset();
    // Results the ended task may still send now carry an outdated number and are dropped.
    ++m_sessionGeneration;
    setFeed(std::nullopt, nullptr);

    if (!completion)
        return;
    // An empty transcript is a success, not a failure.
    completion(texts.isEmpty() ? QString() : corrected(AudioChunker::mergeTranscripts(texts)));
}

// Texts collected so far stay in their lists unused, until the next start clears them.
void SystemTranscriptionEngine::cancelTranscription()
{
    if (m_recognitionTask)
        m_recognitionTask->cancel();
    m_recognitionTask.reset();
    ++m_sessionGeneration;
    setFeed(std::nullopt, nullptr);
    setProcessing(false);
    m_isTranscribing = false;
    // A cancelled dictation is over: no transcript of it may arrive later.
    m_liveCompletion = nullptr;
    m_stopCompletionFired = true;
    m_finalizeTimer.cancel();
}

// File recognition

void SystemTranscriptionEngine::transcribeWithAppleSpeech(const QByteArray& audio, TextCompletion completion)
{
    // Both checks come before the recording touches the disk, so a refusal leaves nothing to
    // remove.
    if (!m_isAvailable) {
        completion(failure(TranscriptionError::Case::unavailable));
        return;
    }
    if (!m_isPermissionGranted) {
        completion(failure(TranscriptionError::Case::permissionDenied));
        return;
    }
    setProcessing(true);
    setCurrentText(QString());

    // A private folder and a file made anew for each call, readable by the user alone.
    const QString directory = m_deps.temporaryDirectory ? m_deps.temporaryDirectory() : PrivateFiles::directory();
    QTemporaryFile file(directory + QStringLiteral("/transcription-XXXXXX.caf"));
    // The recording must outlive this local object, because the recognizer reads it after the
    // method has returned. Every later way out therefore removes it explicitly.
    file.setAutoRemove(false);
    // A short write or a failed flush counts as a failure too, so a cut-off recording is not
    // passed on. The file name is empty if no file was created, and then there is nothing to
    // remove.
    if (directory.isEmpty() || !AppPaths::ensureDirectory(directory) || !file.open()
        || file.write(audio) != audio.size() || !file.flush()) {
        if (!file.fileName().isEmpty())
            file.remove();
        setProcessing(false);
        completion(failure(TranscriptionError::Case::audioFormatError));
        return;
    }
    const QString path = file.fileName();
    file.close();

    if (!m_speechRecognizer) {
        QFile::remove(path);
        setProcessing(false);
        completion(failure(TranscriptionError::Case::unavailable));
        return;
    }

    // The number is drawn before the recognition starts, so the callback can name its entry
    // without knowing the task.
    const quint64 id = ++m_nextFileRecognition;
    QPointer<SystemTranscriptionEngine> self(this);
    auto task = m_speechRecognizer->recognizeFile(
        path, [self, id, path, completion](Expected<SystemSpeechRecognizer::Result> result) {
            if (!self)
                return;
            // A hypothesis only updates the shown text. The final result or an error removes the
            // entry and the recording before the completion runs.
            if (result.hasValue()) {
                self->setCurrentText(result->text);
                if (!result->isFinal)
                    return;
            }
            self->m_fileRecognitions.remove(id);
            QFile::remove(path);
            self->setProcessing(false);
            if (result.hasValue())
                completion(self->corrected(result->text));
            else
                completion(unexpected(TranscriptionError::recognitionError(result.error())));
        });
    if (!task) {
        QFile::remove(path);
        setProcessing(false);
        completion(failure(TranscriptionError::Case::unavailable));
        return;
    }
    // The entry keeps the task alive and lets the destructor cancel it and delete its recording.
    m_fileRecognitions.insert(id, FileRecognition { task, path });
}

void SystemTranscriptionEngine::transcribe(const QByteArray& audio, TextCompletion completion)
{
    // A request meant for system speech comes back to transcribeWithAppleSpeech through the
    // systemSpeech hook given to the router.
    m_router.transcribe(audio, std::move(completion));
}

void SystemTranscriptionEngine::transcribeWithWhisper(
    const QByteArray& audio, const QString& modelId, TextCompletion completion)
{
    m_router.transcribeWithWhisper(audio, modelId, std::move(completion));
}
