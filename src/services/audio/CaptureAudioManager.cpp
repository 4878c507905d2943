#include "services/audio/CaptureAudioManager.h"

#include "platform/AudioFile.h"
#include "platform/PrivateFiles.h"
#include "platform/Resampler.h"
#include "services/audio/RecordedAudioConverter.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cmath>
#include <utility>

CaptureAudioManager::CaptureAudioManager(Dependencies dependencies, QObject* parent)
    : m_deps(std::move(dependencies))
{
    setParent(parent);
}

CaptureAudioManager::~CaptureAudioManager()
{
    if (shared() == this)
        setShared(nullptr);
    if (m_input)
        m_input->stop();
    m_capturing = false;
    m_whisperConversionQueue.waitUntilIdle();
    m_fileWriteQueue.waitUntilIdle();
    m_recordingConversionQueue.waitUntilIdle();
    if (m_audioFile) {
        m_audioFile.reset();
        PrivateFiles::remove(kRecordingFile);
    }
    releaseDisplayHold();
}

Clock& CaptureAudioManager::clock() const
{
    return m_deps.clock ? *m_deps.clock : Clock::shared();
}

AudioManager::StartOutcome CaptureAudioManager::startRecording()
{
    if (m_isRecording)
        return StartOutcome::alreadyRecording();
    routeInputForClosedLid();

    if (m_input) {
        m_input->stop();
        m_input.reset();
    }
    m_vad = m_deps.vadManager ? m_deps.vadManager() : nullptr;
    if (m_vad)
        m_vad->reset();
    m_recordedVADHistory.clear();
    m_whisperSampleAccumulator.clear();
    m_lastWhisperSamples.clear();

    m_input = m_deps.makeInput ? m_deps.makeInput() : nullptr;
    const Expected<CaptureFormat, AudioInput::Unavailable> device
        = m_input ? m_input->deviceFormat() : unexpected(AudioInput::Unavailable::noDevice);
    if (!device && device.error() == AudioInput::Unavailable::serverUnreachable) {
        notify(QStringLiteral("Sound Server Not Reachable"),
            QStringLiteral("Sayloren cannot reach PipeWire/PulseAudio, so nothing can be recorded. Check that the "
                           "sound server is running; the next press connects to it again."));
        abortRecording();
        return StartOutcome::failed(QStringLiteral("Failed to start audio engine: the sound server "
                                                   "(PipeWire/PulseAudio) cannot be reached"));
    }
    if (!device || !(device->sampleRate > 0.0) || device->channelCount <= 0) {
        notify(noMicrophoneTitle, noMicrophoneMessage);
        abortRecording();
        return StartOutcome::noInputDevice(
            device ? QStringLiteral("The input device reports no usable format") : noInputDeviceReason);
    }

    // The working format: float planes at the device's own rate and channel count.
    m_recordingFormat = AudioFormat { device->sampleRate, device->channelCount };
    // The queues are idle here (the last stop drained them), so the main thread may replace what they use.
    m_streamResampler = Resampler::create(device->sampleRate, kStreamSampleRate);

    QString error;
    const int fd = PrivateFiles::createExclusive(kRecordingFile, &error);
    m_audioFile = fd < 0 ? nullptr
                         : AudioFileWriter::open(
                             fd, AudioFileWriter::Kind::cafFloat32, device->sampleRate, device->channelCount, &error);
    if (!m_audioFile) {
        notify(QStringLiteral("Recording Could Not Start"),
            QStringLiteral("Sayloren could not create the recording file: ") + error);
        abortRecording();
        return StartOutcome::failed(QStringLiteral("Could not open audio file: ") + error);
    }

    m_capturing = true;
    // A microphone lost during the take is told at once; what was recorded until then stays for the stop.
    m_input->setOnLost([this, input = m_input.get()](const QString& reason) {
        QMetaObject::invokeMethod(
            this, [this, input, reason] { inputLost(input, reason); }, Qt::QueuedConnection);
    });
    if (const std::optional<QString> startError
        = m_input->start(kTapFrames, [this](const CapturedBuffer& captured) { handleCapturedBuffer(captured); })) {
        notify(QStringLiteral("Microphone Could Not Start"),
            *startError
                + QStringLiteral(". Check the input device in the sound settings and that PipeWire/PulseAudio is "
                                 "running, then try again."));
        abortRecording();
        return StartOutcome::failed(QStringLiteral("Failed to start audio engine: ") + *startError);
    }

    setRecording(true);
    m_recordingStartTime = clock().now();
    if (ScreenSleepPreventer* preventer = m_deps.sleepPreventer ? m_deps.sleepPreventer() : nullptr) {
        // A refused hold is not counted, so it is not given back either.
        if (preventer->acquire())
            m_heldSleepPreventer = preventer;
    }
    m_recordingDuration = 0.0;
    emit recordingDurationChanged();
    m_durationTimer.cancel();
    m_durationTimer = clock().callEvery(kDurationTick, this, [this] { durationTick(); });
    return StartOutcome::started();
}

void CaptureAudioManager::notify(const QString& title, const QString& body)
{
    if (m_deps.notify)
        m_deps.notify(title, body);
}

void CaptureAudioManager::inputLost(const AudioInput* input, const QString& reason)
{
    // Said of the running take's own input only.
    if (!m_isRecording || m_input.get() != input)
        return;
    notify(QStringLiteral("Recording Interrupted"),
        QStringLiteral("PipeWire/PulseAudio stopped delivering sound from the microphone (%1). What was recorded "
                       "until now is kept when you stop the recording. Check the input device in the sound settings "
                       "and that the sound server is running.")
            .arg(reason));
}

void CaptureAudioManager::abortRecording()
{
    if (m_input) {
        m_input->stop();
        m_input.reset();
    }
    m_capturing = false;
    setRecording(false);
    m_recordingStartTime.reset();
    releaseDisplayHold();
    // A half-made recording holds nothing worth keeping; no file of it stays behind.
    m_fileWriteQueue.waitUntilIdle();
    if (m_audioFile) {
        m_audioFile.reset();
        PrivateFiles::remove(kRecordingFile);
    }
}

void CaptureAudioManager::releaseDisplayHold()
{
    if (m_heldSleepPreventer)
        m_heldSleepPreventer->release();
    m_heldSleepPreventer = nullptr;
}

void CaptureAudioManager::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    emit isRecordingChanged();
}

void CaptureAudioManager::handleCapturedBuffer(const CapturedBuffer& captured)
{
    if (!m_capturing)
        return;
    std::optional<AudioBuffer> normalized = normalizeCapturedBuffer(captured);
    if (!normalized)
        return;
    // One owned copy serves every consumer; the queues keep it alive until they are done with it.
    const auto buffer = std::make_shared<const AudioBuffer>(std::move(*normalized));

    VADManager::SpeechProbability decision;
    if (m_vad)
        decision = m_vad->processAudioBuffer(*buffer);
    m_recordedVADHistory.append(decision);
    QMetaObject::invokeMethod(
        this,
        [this, probability = decision.probability, speech = decision.isSpeech] {
            m_speechProbability = probability;
            m_isSpeechDetected = speech;
            emit speechDecisionChanged();
        },
        Qt::QueuedConnection);

    BufferCallback live;
    bool streamWanted = m_accumulateWhisperSamples;
    {
        QMutexLocker lock(&m_callbackMutex);
        live = m_onAudioBuffer;
        streamWanted = streamWanted || bool(m_onWhisperAudioBuffer);
    }
    if (live)
        live(*buffer);
    if (streamWanted)
        m_whisperConversionQueue.dispatch([this, buffer] { convertForStream(*buffer); });
    m_fileWriteQueue.dispatch([this, buffer] {
        // A failed write loses this block from the file only.
        if (m_audioFile)
            m_audioFile->write(*buffer);
    });
    updateAudioLevel(*buffer);
}

void CaptureAudioManager::updateAudioLevel(const AudioBuffer& buffer)
{
    const std::size_t frames = buffer.frameLength();
    const std::size_t channels = buffer.channels.size();
    // An empty block has no level; measuring it would divide by zero and leave the meter at NaN.
    if (frames == 0 || channels == 0)
        return;
    double sum = 0.0;
    for (const std::vector<float>& channel : buffer.channels) {
        for (std::size_t i = 0; i < frames && i < channel.size(); ++i)
            sum += static_cast<double>(channel[i]) * channel[i];
    }
    const auto rms = static_cast<float>(std::sqrt(sum / static_cast<double>(channels * frames)));
    // A block with a NaN or infinite sample has no level either: smoothed into the meter, it would
    // stay there for every later block and take.
    if (!std::isfinite(rms))
        return;
    const float level = 0.1f * rms + 0.9f * m_meterLevel.load();
    m_meterLevel = level;
    QMetaObject::invokeMethod(
        this,
        [this, level] {
            m_audioLevel = level;
            emit audioLevelChanged();
        },
        Qt::QueuedConnection);
}

void CaptureAudioManager::convertForStream(const AudioBuffer& buffer)
{
    if (!m_streamResampler)
        return;
    mixDownToMono(buffer.channels, buffer.frameLength(), m_streamMono);
    AudioBuffer out;
    out.format = { kStreamSampleRate, 1 };
    out.channels.resize(1);
    if (!m_streamResampler->process(m_streamMono.data(), m_streamMono.size(), out.channels.front()))
        return;
    deliverStreamBuffer(std::move(out));
}

void CaptureAudioManager::flushStream()
{
    if (!m_streamResampler)
        return;
    AudioBuffer out;
    out.format = { kStreamSampleRate, 1 };
    out.channels.resize(1);
    if (!m_streamResampler->flush(out.channels.front()))
        return;
    deliverStreamBuffer(std::move(out));
}

void CaptureAudioManager::deliverStreamBuffer(AudioBuffer buffer)
{
    if (buffer.frameLength() == 0)
        return;
    if (m_accumulateWhisperSamples) {
        const std::vector<float>& samples = buffer.channels.front();
        m_whisperSampleAccumulator.append(QList<float>(samples.begin(), samples.end()));
    }
    BufferCallback stream;
    {
        QMutexLocker lock(&m_callbackMutex);
        stream = m_onWhisperAudioBuffer;
    }
    if (stream)
        stream(buffer);
}

std::optional<QString> CaptureAudioManager::endTake()
{
    if (!m_isRecording || !m_input)
        return std::nullopt;
    if (m_recordingStartTime)
        m_lastRecordingDuration = Clock::secondsBetween(*m_recordingStartTime, clock().now());
    m_durationTimer.cancel();

    // The input stops before the queues drain, so every block captured before the stop is in the
    // stream and in the file.
    m_input->stop();
    m_input.reset();
    m_capturing = false;
    setRecording(false);
    releaseDisplayHold();
    // A device picked during the take becomes the default now that the take no longer records.
    if (const std::optional<QString> pending = std::exchange(m_pendingInputDevice, std::nullopt))
        setInputDevice(*pending);

    m_whisperConversionQueue.dispatch([this] { flushStream(); });
    m_whisperConversionQueue.waitUntilIdle();
    m_lastWhisperSamples = std::move(m_whisperSampleAccumulator);
    m_whisperSampleAccumulator = {};

    m_fileWriteQueue.dispatch([this] {
        if (m_audioFile)
            m_audioFile->close();
        m_audioFile.reset();
    });
    m_fileWriteQueue.waitUntilIdle();

    // The finished take gets a name of its own, so a conversion still reading it never meets the
    // next take's file.
    const QString closed = PrivateFiles::path(kRecordingFile);
    const QString taken = PrivateFiles::path(
        QStringLiteral("recording-%1.caf").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    if (closed.isEmpty() || !QFile::rename(closed, taken))
        return QString();
    return taken;
}

std::optional<QByteArray> CaptureAudioManager::stopRecording(AudioEngine target)
{
    if (!m_isRecording || !m_input)
        return std::nullopt;
    const QString path = endTakeForConversion();
    if (path.isEmpty())
        return std::nullopt;
    // Waited for here, but run on the conversion queue after an awaited stop's conversion still
    // running there: the converted files have fixed names, so two conversions at once would
    // overwrite, read back and remove each other's file.
    QByteArray bytes;
    m_recordingConversionQueue.dispatch([&bytes, target, path] {
        bytes = RecordedAudioConverter::convert(target, path);
        QFile::remove(path);
    });
    m_recordingConversionQueue.waitUntilIdle();
    if (m_deps.conversionCompleted)
        m_deps.conversionCompleted();
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

QString CaptureAudioManager::endTakeForConversion()
{
    const std::optional<QString> recording = endTake();
    if (!recording || recording->isEmpty() || !QFileInfo::exists(*recording))
        return QString();
    if (m_deps.conversionStarted)
        m_deps.conversionStarted();
    return *recording;
}

QCoro::Task<std::optional<QByteArray>> CaptureAudioManager::stopRecordingAsync(AudioEngine target)
{
    // Few and plain locals across the suspension: GCC 12 mishandles some (temporaries and optional
    // values in the coroutine frame are destroyed twice).
    QString path = endTakeForConversion();
    if (path.isEmpty())
        co_return std::nullopt;
    QPointer<CaptureAudioManager> self(this);
    auto convert = [target, path] {
        QByteArray converted = RecordedAudioConverter::convert(target, path);
        QFile::remove(path);
        return converted;
    };
    QByteArray bytes = co_await m_recordingConversionQueue.run(std::move(convert));
    if (self && self->m_deps.conversionCompleted)
        self->m_deps.conversionCompleted();
    if (bytes.isEmpty())
        co_return std::nullopt;
    co_return std::optional<QByteArray>(std::move(bytes));
}

void CaptureAudioManager::setOnAudioBuffer(BufferCallback callback)
{
    QMutexLocker lock(&m_callbackMutex);
    m_onAudioBuffer = std::move(callback);
}

void CaptureAudioManager::setOnWhisperAudioBuffer(BufferCallback callback)
{
    QMutexLocker lock(&m_callbackMutex);
    m_onWhisperAudioBuffer = std::move(callback);
}

void CaptureAudioManager::setAccumulateWhisperSamples(bool accumulate)
{
    m_accumulateWhisperSamples = accumulate;
}

void CaptureAudioManager::setOnMaxDurationReached(std::function<void()> callback)
{
    m_onMaxDurationReached = std::move(callback);
}

void CaptureAudioManager::durationTick()
{
    if (!m_recordingStartTime)
        return;
    m_recordingDuration = Clock::secondsBetween(*m_recordingStartTime, clock().now());
    emit recordingDurationChanged();
    if (m_recordingDuration >= kMaximumDuration) {
        // Called once; the owner stops the take.
        m_durationTimer.cancel();
        if (m_onMaxDurationReached)
            m_onMaxDurationReached();
    }
}

std::optional<VADManager::AnalysisResult> CaptureAudioManager::analyzeRecordedSpeech() const
{
    VADManager* vad = m_deps.vadManager ? m_deps.vadManager() : nullptr;
    if (m_recordedVADHistory.isEmpty() || !m_recordingFormat || !vad)
        return std::nullopt;
    return vad->analyzeSpeech(m_recordedVADHistory, m_recordingFormat->sampleRate);
}
