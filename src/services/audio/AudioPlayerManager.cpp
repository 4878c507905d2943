/*
 * Keeps one clip open at a time and publishes its state through setters that signal changes.
 * Playing a clip that is not the loaded one unloads the old one, opens the new one and queues its
 * waveform; while it plays, a repeating timer copies the player's position. The end of a clip and
 * the waveform are handled on later turns of the event loop, so each carries a count that tells
 * whether it still belongs to the current play or load.
 */
#include "services/audio/AudioPlayerManager.h"

#include "platform/AudioFile.h"
#include "platform/SystemLog.h"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <limits>

AudioPlayerManager::AudioPlayerManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{ }

AudioPlayerManager::~AudioPlayerManager()
{
    // Destroying an instance that is not the shared one leaves the shared one in place.
    if (shared() == this)
        setShared(nullptr);
}

Clock& AudioPlayerManager::clock() const
{
    return m_deps.clock ? *m_deps.clock : Clock::shared();
}

void AudioPlayerManager::loadAudio(const QUrl& url)
{
    // Also moves both counts on, so an end notice or waveform still queued for the clip before
    // does nothing to the new one.
    stop();
    QString error;
    std::unique_ptr<AudioPlayer> player = m_deps.openPlayer ? m_deps.openPlayer(url.toLocalFile(), &error) : nullptr;
    if (!player) {
        debugPrint("Could not open audio clip: %s", qUtf8Printable(error));
        setCurrentlyPlayingUrl(std::nullopt);
        return;
    }
    QPointer<AudioPlayerManager> self(this);
    player->setOnFinished([self] {
        // The end of the clip is handled on a later turn, outside the player's own signal; a play or
        // stop that comes first makes the notice stale, since it would end what that play started.
        if (!self)
            return;
        // Read when the clip ends, not when the callback is installed, because each successful
        // play moves the count on: a clip that ends at count 4 is handled only if the count is
        // still 4 on the later turn.
        const quint64 play = self->m_playCount;
        QMetaObject::invokeMethod(
            self,
            [self, play] {
                if (self && self->m_playCount == play)
                    self->audioPlayerDidFinishPlaying();
            },
            Qt::QueuedConnection);
    });
    m_player = std::move(player);
    setDuration(m_player->duration());
    setCurrentTime(0.0);
    // Set before the queued waveform step runs, which publishes only if this is still its clip.
    setCurrentlyPlayingUrl(url);
    renderWaveform(url, kWaveformBins);
}

void AudioPlayerManager::play(const QUrl& url)
{
    if (!m_currentlyPlayingUrl || *m_currentlyPlayingUrl != url)
        loadAudio(url);
    // A failed load leaves neither player nor URL, so the next play of the same clip tries to open
    // it again.
    if (!m_player)
        return;
    // A clip that cannot reach an output is not shown as playing.
    if (!m_player->play())
        return;
    ++m_playCount;
    setPlaying(true);
    startProgressTicker();
}

void AudioPlayerManager::pause()
{
    if (m_player)
        m_player->pause();
    setPlaying(false);
    m_progressTicker.cancel();
}

void AudioPlayerManager::stop()
{
    if (m_player) {
        m_player->stop();
        m_player.reset();
    }
    m_progressTicker.cancel();
    // Both counts move even when no clip is loaded; work queued under the old values finds a
    // mismatch and returns.
    ++m_playCount;
    ++m_waveformGeneration;
    setPlaying(false);
    setCurrentTime(0.0);
    setDuration(0.0);
    setWaveformPeaks({});
    // A computation that was cancelled never clears the mark itself.
    setRenderingWaveform(false);
    setCurrentlyPlayingUrl(std::nullopt);
}

void AudioPlayerManager::seek(double seconds)
{
    if (!m_player)
        return;
    // Not-a-number is no position either.
    const double wanted = seconds > 0.0 ? seconds : 0.0;
    // In a clip of 12.5 seconds, 20 becomes 12.5 and -3 becomes 0.
    m_player->setCurrentTime(std::min(m_player->duration(), wanted));
    setCurrentTime(m_player->currentTime());
}

// Player, URL and waveform stay, so playing the same clip again needs no new load.
void AudioPlayerManager::audioPlayerDidFinishPlaying()
{
    setPlaying(false);
    setCurrentTime(0.0);
    m_progressTicker.cancel();
}

void AudioPlayerManager::startProgressTicker()
{
    // Playing a clip that already plays must not leave two timers running.
    m_progressTicker.cancel();
    m_progressTicker = clock().callEvery(kProgressIntervalMs, this, [this] {
        if (m_player)
            setCurrentTime(m_player->currentTime());
    });
}

void AudioPlayerManager::renderWaveform(const QUrl& url, int binCount)
{
    const quint64 generation = ++m_waveformGeneration;
    setRenderingWaveform(true);
    setWaveformPeaks({});
    // Computed on a later turn of the main loop, so the load returns first and a stop or another
    // load before then cancels it.
    QMetaObject::invokeMethod(
        this,
        [this, url, binCount, generation] {
            // The mark is left alone here: whatever moved the count on, a stop or a newer
            // computation, has set it already.
            if (generation != m_waveformGeneration)
                return;
            QList<float> peaks = computeWaveformPeaks(url, binCount);
            if (generation != m_waveformGeneration || m_currentlyPlayingUrl != url)
                return;
            setWaveformPeaks(std::move(peaks));
            // Reached for an unreadable file too, whose peaks are empty, so the mark does not stay
            // on.
            setRenderingWaveform(false);
        },
        Qt::QueuedConnection);
}

QList<float> AudioPlayerManager::computeWaveformPeaks(const QUrl& url, int binCount)
{
    if (binCount <= 0)
        return {};
    const std::unique_ptr<AudioFileReader> reader = AudioFileReader::open(url.toLocalFile());
    if (!reader || reader->format().channelCount <= 0)
        return {};
    const qint64 length = reader->frameCount();
    if (length <= 0 || length > qint64(std::numeric_limits<quint32>::max()))
        return {};
    // 1050 frames in 100 bins give a step of 10, and the last 50 frames are left out. With 30
    // frames the step is held at 1, and bins 30 to 99 stay 0.
    const qint64 step = std::max<qint64>(length / binCount, 1);
    QList<float> peaks(binCount, 0.0f);
    // Read in blocks, first channel only: the bins cover frames 0 up to binCount × step.
    const qint64 covered = std::min<qint64>(length, step * binCount);
    constexpr qint64 kBlockFrames = 65536;
    AudioBuffer block;
    qint64 frame = 0;
    // Lives outside the block loop because a bin may begin in one block and end in the next.
    float binPeak = 0.0f;
    while (frame < covered) {
        // A read may return fewer frames than asked for; the loop goes on from there. One that
        // returns none before the covered range is complete discards the whole waveform.
        const qint64 got = reader->read(block, std::min(kBlockFrames, covered - frame));
        if (got <= 0)
            return {};
        const std::vector<float>& first = block.channels.front();
        for (qint64 i = 0; i < got; ++i, ++frame) {
            binPeak = std::max(binPeak, std::fabs(first[std::size_t(i)]));
            const qint64 bin = frame / step;
            if ((frame + 1) % step == 0 || frame + 1 == covered) {
                // The power lifts quiet bins against loud ones: a peak of 0.1 becomes about 0.25,
                // while 1 stays 1.
                peaks[bin] = std::pow(binPeak, 0.6f);
                binPeak = 0.0f;
            }
        }
    }
    const float loudest = *std::max_element(peaks.cbegin(), peaks.cend());
    // Guards the division for a silent clip. Otherwise bins of 0.2 and 0.5 become 0.4 and 1.
    if (loudest > 0.0f) {
        for (float& value : peaks)
            value /= loudest;
    }
    return peaks;
}

// Like the setters below, stores the value before signalling, so a listener reads the new one, and
// stays silent when nothing changed.
void AudioPlayerManager::setPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    emit isPlayingChanged();
}

void AudioPlayerManager::setCurrentTime(double time)
{
    if (m_currentTime == time)
        return;
    m_currentTime = time;
    emit currentTimeChanged();
}

void AudioPlayerManager::setDuration(double duration)
{
    if (m_duration == duration)
        return;
    m_duration = duration;
    emit durationChanged();
}

void AudioPlayerManager::setWaveformPeaks(QList<float> peaks)
{
    if (m_waveformPeaks == peaks)
        return;
    m_waveformPeaks = std::move(peaks);
    emit waveformPeaksChanged();
}

void AudioPlayerManager::setRenderingWaveform(bool rendering)
{
    if (m_isRenderingWaveform == rendering)
        return;
    m_isRenderingWaveform = rendering;
    emit isRenderingWaveformChanged();
}

void AudioPlayerManager::setCurrentlyPlayingUrl(std::optional<QUrl> url)
{
    // Two absent URLs count as equal, so repeated stops signal once. Reloading the same clip
    // signals twice, since the stop clears the URL first.
    if (m_currentlyPlayingUrl == url)
        return;
    m_currentlyPlayingUrl = std::move(url);
    emit currentlyPlayingUrlChanged();
}
