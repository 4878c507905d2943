#include "platform/multimedia/QtAudioPlayer.h"

#include "platform/AudioFile.h"

#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {
// How long the seeks have to pause before a playback they interrupted opens its stream again: longer
// than the gap between the pointer moves of a drag, short enough to pass unnoticed after a click.
constexpr int kQtAudioPlayerSeekSettleMs = 120;
} // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::open(const QString& path, QString* error)
{
    const std::unique_ptr<AudioFileReader> reader = AudioFileReader::open(path, error);
    if (!reader)
        return nullptr;
    const AudioFormat format = reader->format();
    const qint64 frames = reader->frameCount();
    if (!(format.sampleRate > 0.0) || format.channelCount <= 0 || frames < 0) {
        if (error)
            *error = QStringLiteral("The file holds no playable audio");
        return nullptr;
    }
    // Read until the end of the audio rather than to the header's frame count: a stream may leave
    // its length unknown (given as the largest count there is) and a damaged file may claim more
    // than it holds. The count only sizes the first allocation.
    constexpr qint64 kBlockFrames = 65536;
    const qint64 bytesPerFrame = format.channelCount * qint64(sizeof(float));
    QByteArray samples;
    samples.reserve(qsizetype(std::min<qint64>(frames, kBlockFrames * 64) * bytesPerFrame));
    for (;;) {
        const qsizetype used = samples.size();
        const qsizetype needed = used + qsizetype(kBlockFrames * bytesPerFrame);
        if (samples.capacity() < needed)
            samples.reserve(std::max(needed, samples.capacity() * 2));
        samples.resize(needed);
        const qint64 read = reader->readInterleaved(reinterpret_cast<float*>(samples.data() + used), kBlockFrames);
        if (read < 0) {
            if (error)
                *error = QStringLiteral("The file could not be read");
            return nullptr;
        }
        samples.resize(used + qsizetype(read * bytesPerFrame));
        if (read < kBlockFrames)
            break;
    }
    samples.squeeze();
    QAudioFormat audioFormat;
    audioFormat.setSampleRate(int(format.sampleRate));
    audioFormat.setChannelCount(format.channelCount);
    audioFormat.setSampleFormat(QAudioFormat::Float);
    return std::make_unique<QtAudioPlayer>(audioFormat, std::move(samples));
}

QtAudioPlayer::QtAudioPlayer(QAudioFormat format, QByteArray samples)
    : m_format(format)
    , m_samples(std::move(samples))
    , m_seekSettle(new QTimer(this))
{
    m_seekSettle->setSingleShot(true);
    m_seekSettle->setInterval(kQtAudioPlayerSeekSettleMs);
    connect(m_seekSettle, &QTimer::timeout, this, &QtAudioPlayer::resumeAfterSeeks);
}

QtAudioPlayer::~QtAudioPlayer()
{
    closeSink();
}

double QtAudioPlayer::positionOfByte(qint64 offset) const
{
    const int bytesPerFrame = m_format.bytesPerFrame();
    if (bytesPerFrame <= 0 || m_format.sampleRate() <= 0)
        return 0.0;
    return double(offset / bytesPerFrame) / m_format.sampleRate();
}

double QtAudioPlayer::duration() const
{
    return positionOfByte(m_samples.size());
}

double QtAudioPlayer::currentTime() const
{
    if (!m_sink)
        return positionOfByte(m_heldOffset);
    // What the stream has taken so far, which is what the server plays next.
    const qint64 played = m_format.bytesForDuration(m_sink->processedUSecs());
    return std::min(positionOfByte(m_startOffset + played), duration());
}

bool QtAudioPlayer::play()
{
    m_seekSettle->stop();
    if (m_sink) {
        if (m_sink->state() == QAudio::SuspendedState)
            m_sink->resume();
        return m_sink->error() == QAudio::NoError;
    }
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull() || m_samples.isEmpty())
        return false;
    m_source = new QBuffer(&m_samples, this);
    m_source->open(QIODevice::ReadOnly);
    m_source->seek(m_heldOffset);
    m_startOffset = m_heldOffset;
    m_sink = new QAudioSink(output, m_format, this);
    connect(m_sink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        // Everything was handed over, or the output went away: playback has ended.
        const bool played = state == QAudio::IdleState && m_source && m_source->atEnd();
        const bool broke = state == QAudio::StoppedState && m_sink && m_sink->error() != QAudio::NoError;
        if (played || broke) {
            closeSink();
            m_heldOffset = 0;
            if (m_onFinished)
                m_onFinished();
        }
    });
    m_sink->start(m_source);
    if (m_sink->error() != QAudio::NoError) {
        closeSink();
        return false;
    }
    return true;
}

void QtAudioPlayer::pause()
{
    // A playback waiting for its seeks to settle stays paused where they left it.
    m_seekSettle->stop();
    // A sink waiting for its buffer to refill is still playing; it pauses as well.
    if (m_sink && (m_sink->state() == QAudio::ActiveState || m_sink->state() == QAudio::IdleState))
        m_sink->suspend();
}

void QtAudioPlayer::stop()
{
    m_seekSettle->stop();
    closeSink();
    m_heldOffset = 0;
}

void QtAudioPlayer::setCurrentTime(double seconds)
{
    const qint64 totalFrames = m_format.framesForBytes(m_samples.size());
    const double wanted = seconds > 0.0 ? seconds * m_format.sampleRate() : 0.0;
    const qint64 frame = std::clamp<qint64>(qint64(std::min(wanted, double(totalFrames))), 0, totalFrames);
    // A sink cannot jump within its stream: the open one is closed, and the playback goes on from the
    // last position once the seeks pause. Until then the position holds where the seek put it.
    const bool wasPlaying = m_seekSettle->isActive() || (m_sink && m_sink->state() != QAudio::SuspendedState);
    closeSink();
    m_heldOffset = m_format.bytesForFrames(frame);
    if (wasPlaying)
        m_seekSettle->start();
}

void QtAudioPlayer::resumeAfterSeeks()
{
    // A restart the output refuses ends the playback, so nobody is shown playing over silence.
    if (!play() && m_onFinished)
        m_onFinished();
}

void QtAudioPlayer::closeSink()
{
    if (m_sink) {
        m_heldOffset = m_format.bytesForFrames(m_format.framesForBytes(
            std::min<qint64>(m_startOffset + m_format.bytesForDuration(m_sink->processedUSecs()), m_samples.size())));
        QAudioSink* sink = std::exchange(m_sink, nullptr);
        sink->disconnect(this);
        sink->stop();
        sink->deleteLater();
    }
    if (m_source) {
        QBuffer* source = std::exchange(m_source, nullptr);
        source->close();
        source->deleteLater();
    }
}
