/*
 * Synthesizes two short tones in memory and plays them around a take if the settings allow it.
 * Both are rendered and handed to the player factory during construction, so a later play only
 * restarts a prepared player. The setting is asked at each play.
 */
#include "services/audio/DictationSounds.h"

#include "services/settings/AppSettings.h"

#include <cmath>
#include <numbers>

namespace {
constexpr double kSoundPeak = 0.9;

// A decaying tone whose frequency glides from `startHz` to `endHz`, with a short fade at each end
// so that neither edge clicks.
AudioBuffer decayingTone(double startHz, double endHz, double overtoneShare, double decaySeconds, double seconds)
{
    const double rate = DictationSounds::kSampleRate;
    const auto frames = std::size_t(seconds * rate);
    const double fadeFrames = 0.002 * rate;
    std::vector<float> samples(frames);
    double phase = 0.0;
    double peak = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double progress = double(i) / double(frames);
        // The glide moves by equal ratios, not equal steps: from 700 to 260 Hz the midpoint is
        // about 427 Hz, not 480.
        const double hz = startHz * std::pow(endHz / startHz, progress);
        // Summing the phase per sample keeps the wave continuous while the frequency changes. It
        // must not be wrapped at a full turn, since the 2.5-fold overtone below would then jump by
        // half a cycle.
        phase += 2.0 * std::numbers::pi * hz / rate;
        const double fadeIn = std::min(1.0, double(i) / fadeFrames);
        // Counts down to 0 at the last sample, as the fade-in starts from 0 at the first.
        const double fadeOut = std::min(1.0, double(frames - 1 - i) / fadeFrames);
        const double envelope = std::exp(-t / decaySeconds) * fadeIn * fadeOut;
        const double value = envelope * (std::sin(phase) + overtoneShare * std::sin(2.5 * phase));
        samples[i] = float(value);
        peak = std::max(peak, std::abs(value));
    }
    // Scaling by the measured peak gives each tone the same maximum, whatever its overtone share
    // and decay.
    for (float& sample : samples)
        sample = float(sample * kSoundPeak / peak);
    AudioBuffer sound;
    sound.format = { rate, 1 };
    sound.channels.push_back(std::move(samples));
    return sound;
}
} // namespace

DictationSounds::DictationSounds(AppSettings& settings, const PlayerFactory& makePlayer, QObject* parent)
    : SoundManager(parent)
    , m_settings(settings)
{
    setupSounds(makePlayer);
}

DictationSounds::~DictationSounds()
{
    // Another instance may have become the shared one, and its registration must survive this
    // destructor.
    if (shared() == this)
        setShared(nullptr);
}

AudioBuffer DictationSounds::startSoundSamples()
{
    return decayingTone(2400.0, 2300.0, 0.3, 0.02, 0.1);
}

AudioBuffer DictationSounds::stopSoundSamples()
{
    return decayingTone(700.0, 260.0, 0.1, 0.025, 0.12);
}

void DictationSounds::setupSounds(const PlayerFactory& makePlayer)
{
    m_startSound = makePlayer(startSoundSamples());
    m_stopSound = makePlayer(stopSoundSamples());
    for (SoundPlayer* sound : { m_startSound.get(), m_stopSound.get() }) {
        // The factory may give no player; play makes the same check, so that sound is just left
        // out.
        if (sound)
            sound->setVolume(kVolume);
    }
}

void DictationSounds::playStartSound()
{
    play(m_startSound.get());
}

void DictationSounds::playStopSound()
{
    play(m_stopSound.get());
}

void DictationSounds::play(SoundPlayer* sound)
{
    if (!m_settings.playSoundOnStartStop() || !sound)
        return;
    // A sound still playing from a quick earlier take starts over.
    sound->stop();
    sound->play();
}
