/*
 * Plays one sound, converted once to interleaved floats, through a new sink for each playback. The
 * sink pulls from a buffer that reads the samples in place, so the samples have to outlive the
 * buffer and the buffer the sink. At the end of the sound the sink is only stopped; the object
 * stays until the next play() or stop().
 */
#include "platform/multimedia/QtSoundPlayer.h"

#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

std::unique_ptr<SoundPlayer> SoundPlayer::create(const AudioBuffer& sound)
{
    if (sound.frameLength() == 0 || sound.format.sampleRate <= 0)
        return nullptr;
    return std::make_unique<QtSoundPlayer>(sound);
}

QtSoundPlayer::QtSoundPlayer(const AudioBuffer& sound)
{
    const int channels = int(sound.channels.size());
    const std::size_t frames = sound.frameLength();
    m_format.setSampleRate(int(sound.format.sampleRate));
    m_format.setChannelCount(channels);
    m_format.setSampleFormat(QAudioFormat::Float);
    m_samples.resize(qsizetype(frames * channels * sizeof(float)));
    auto* out = reinterpret_cast<float*>(m_samples.data());
    // From one array per channel to alternating samples: with two channels the order is L0 R0 L1
    // R1.
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < channels; ++channel)
            *out++ = sound.channels[channel][frame];
    }
}

QtSoundPlayer::~QtSoundPlayer()
{
    stop();
}

void QtSoundPlayer::setVolume(float volume)
{
    // Kept as well as applied, because the next play() makes a new sink.
    m_volume = volume;
    if (m_sink)
        m_sink->setVolume(volume);
}

void QtSoundPlayer::play()
{
    // A sound still playing is cut off and starts again from its beginning.
    stop();
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull())
        return;
    m_source = std::make_unique<QBuffer>(&m_samples);
    m_source->open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(output, m_format);
    m_sink->setVolume(m_volume);
    QAudioSink* sink = m_sink.get();
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink](QAudio::State state) {
        // Everything was played: close the stream.
        if (state == QAudio::IdleState)
            sink->stop();
    });
    sink->start(m_source.get());
}

void QtSoundPlayer::stop()
{
    // The sink goes first, as it reads from the source.
    if (m_sink) {
        m_sink->stop();
        m_sink.reset();
    }
    m_source.reset();
}
