#pragma once

#include "core/Clock.h"
#include "core/SharedInstance.h"
#include "platform/AudioPlayer.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

// Plays one saved recording at a time for the history views, and gives them its play state,
// position, length and a waveform of 100 bins.
class AudioPlayerManager : public QObject, public SharedInstance<AudioPlayerManager>
{
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QList<float> waveformPeaks READ waveformPeaks NOTIFY waveformPeaksChanged)
    Q_PROPERTY(bool isRenderingWaveform READ isRenderingWaveform NOTIFY isRenderingWaveformChanged)

public:
    static constexpr int kWaveformBins = 100;
    // The position is published 30 times a second while playing.
    static constexpr Clock::Milliseconds kProgressIntervalMs = 1000 / 30;

    struct Dependencies
    {
        std::function<std::unique_ptr<AudioPlayer>(const QString& path, QString* error)> openPlayer
            = [](const QString& path, QString* error) { return AudioPlayer::open(path, error); };
        Clock* clock = nullptr; // the shared clock when null
    };

    explicit AudioPlayerManager(Dependencies dependencies, QObject* parent = nullptr);
    ~AudioPlayerManager() override;

    bool isPlaying() const { return m_isPlaying; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    const QList<float>& waveformPeaks() const { return m_waveformPeaks; }
    bool isRenderingWaveform() const { return m_isRenderingWaveform; }
    const std::optional<QUrl>& currentlyPlayingUrl() const { return m_currentlyPlayingUrl; }

    // Loads a clip without playing it; the clip before is unloaded.
    void loadAudio(const QUrl& url);
    // Plays the clip, loading it first when it is not the loaded one.
    void play(const QUrl& url);
    // Holds the position; clip and waveform stay.
    void pause();
    // Unloads everything.
    void stop();
    // Moves the loaded clip's position to `seconds` (0 when not positive, at most the clip's length)
    // and publishes the position as the player reads it back; playing or paused stays as it is.
    // Nothing happens while no clip is open.
    void seek(double seconds);
    bool hasPlayer() const { return m_player != nullptr; }

    // One value per bin, 0…1: the loudest sample of the first channel in each of `binCount` equal
    // steps of the clip, raised to the power 0.6 and scaled so the loudest bin is 1 (a silent clip
    // stays all zeros). Empty when the file cannot be read, has no frames or more than 32 bits of them.
    static QList<float> computeWaveformPeaks(const QUrl& url, int binCount);

signals:
    void isPlayingChanged();
    void currentTimeChanged();
    void durationChanged();
    void waveformPeaksChanged();
    void isRenderingWaveformChanged();
    void currentlyPlayingUrlChanged();

private:
    void audioPlayerDidFinishPlaying();
    void renderWaveform(const QUrl& url, int binCount);
    void startProgressTicker();
    void setPlaying(bool playing);
    void setCurrentTime(double time);
    void setDuration(double duration);
    void setWaveformPeaks(QList<float> peaks);
    void setRenderingWaveform(bool rendering);
    void setCurrentlyPlayingUrl(std::optional<QUrl> url);
    Clock& clock() const;

    Dependencies m_deps;
    bool m_isPlaying = false;
    double m_currentTime = 0.0;
    double m_duration = 0.0;
    QList<float> m_waveformPeaks;
    bool m_isRenderingWaveform = false;
    std::optional<QUrl> m_currentlyPlayingUrl;
    std::unique_ptr<AudioPlayer> m_player;
    TimerHandle m_progressTicker;
    // Each waveform computation carries the count it was started with; a later start or a stop
    // moves the count on, and a computation whose count is no longer current publishes nothing.
    quint64 m_waveformGeneration = 0;
    // Moved on by every play and stop; an end-of-clip notice carries the count of its own play.
    quint64 m_playCount = 0;
};
