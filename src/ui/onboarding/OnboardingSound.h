#pragma once

#include "platform/SerialQueue.h"
#include "platform/SoundPlayer.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// The first-run flow's three short sounds, read from the program's resources. Reading and decoding
// happen once per sound on a queue of their own, off the main thread; the players, which open
// streams on the sound server, are made and played on the main thread in the order the plays were
// asked for. A sound that is missing or unreadable, or a computer with no audio output, stays silent.
class OnboardingSound : public QObject
{
    Q_OBJECT
public:
    enum class Sound
    {
        intro,
        pop,
        confirm
    };
    using PlayerFactory = std::function<std::unique_ptr<SoundPlayer>(const AudioBuffer&)>;

    // The file's base name, "onboarding-intro" and so on.
    static QString rawValue(Sound sound);
    static float defaultVolume(Sound sound);

    // Sounds read from `folder` (the program's resources unless a caller names another).
    explicit OnboardingSound(const QString& folder = QStringLiteral(":/sounds"),
        const PlayerFactory& makePlayer = &SoundPlayer::create, QObject* parent = nullptr);
    ~OnboardingSound() override;

    // The process-wide sounds, made on the first call.
    static OnboardingSound& shared();

    // Returns at once. Plays `sound` from its start at `volume`, or at its default volume when none
    // is given; a sound still playing starts over.
    void play(Sound sound, std::optional<float> volume = std::nullopt);

private:
    // On the queue: the decoded sound, read on its first use. A failed read is not remembered, so
    // the next play tries again.
    std::shared_ptr<const AudioBuffer> samples(Sound sound);
    void playOnMainThread(Sound sound, const std::shared_ptr<const AudioBuffer>& samples, float volume);

    QString m_folder;
    PlayerFactory m_makePlayer;
    std::map<Sound, std::shared_ptr<const AudioBuffer>> m_samples; // touched only on m_queue
    std::map<Sound, std::unique_ptr<SoundPlayer>> m_players; // touched only on the main thread
    // Last, so it goes first: its thread ends before the samples its reads fill are gone.
    SerialQueue m_queue { QStringLiteral("com.sayloren.onboarding-sound") };
};
