#pragma once

#include "platform/SoundPlayer.h"
#include "services/audio/SoundManager.h"

#include <functional>
#include <memory>

class AppSettings;

// The start and stop sounds of a take: a short bright tick when capture starts and a soft low pop
// when it stops, made here since this desktop has no named system sounds to borrow.
class DictationSounds : public SoundManager
{
    Q_OBJECT
public:
    using PlayerFactory = std::function<std::unique_ptr<SoundPlayer>(const AudioBuffer&)>;

    static constexpr float kVolume = 0.3f;
    static constexpr double kSampleRate = 48000.0;

    explicit DictationSounds(
        AppSettings& settings, const PlayerFactory& makePlayer = &SoundPlayer::create, QObject* parent = nullptr);
    ~DictationSounds() override;

    void playStartSound() override;
    void playStopSound() override;

    // The samples of each sound: mono at kSampleRate, peaks below full scale, silent at both ends.
    static AudioBuffer startSoundSamples();
    static AudioBuffer stopSoundSamples();

private:
    void setupSounds(const PlayerFactory& makePlayer);
    void play(SoundPlayer* sound);

    AppSettings& m_settings;
    // Absent when the sound could not be made; its play is then a no-op.
    std::unique_ptr<SoundPlayer> m_startSound;
    std::unique_ptr<SoundPlayer> m_stopSound;
};
