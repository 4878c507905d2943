#include "platform/multimedia/QtAudioPlayer.h"

#include "platform/AudioFile.h"

#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <algorithm>
#include <utility>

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
    QByteArray samples;
    samples.resize(qsizetype(frames * format.channelCount * qint64(sizeof(float))));
    const qint64 read = reader->readInterleaved(reinterpret_cast<float*>(samples.data()), frames);
    if (read < 0) {
        if (error)
            *error = QStringLiteral("The file could not be read");
        return nullptr;
    }
    samples.truncate(qsizetype(read * format.channelCount * qint64(sizeof(float))));
    QAudioFormat audioFormat;
    audioFormat.setSampleRate(int(format.sampleRate));
    audioFormat.setChannelCount(format.channelCount);
    audioFormat.setSampleFormat(QAudioFormat::Float);
    return std::make_unique<QtAudioPlayer>(audioFormat, std::move(samples));
}

QtAudioPlayer::QtAudioPlayer(QAudioFormat format, QByteArray samples)
    : m_format(format)
    , m_samples(std::move(samples))
{ }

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
    if (m_sink && m_sink->state() == QAudio::ActiveState)
        m_sink->suspend();
}

void QtAudioPlayer::stop()
{
    closeSink();
    m_heldOffset = 0;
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
