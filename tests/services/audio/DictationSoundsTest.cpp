/*
 * Checks when the start and stop sounds play, at what volume, and what their samples look like.
 * The fixture hands DictationSounds a factory of fake players that write to one shared log, so the
 * tests can compare the order of calls across both players. The sample test needs no fixture, as
 * the samples come from static methods.
 */
#include "services/audio/DictationSounds.h"

#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/settings/AppSettings.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeSoundPlayer.h"

#include <cmath>
#include <gtest/gtest.h>

class DictationSoundsTest : public testing::Test
{
protected:
    DictationSoundsTest() { settings = std::make_unique<AppSettings>(UserDefaults::standard(), keychain, env.clock()); }

    // Sounds whose players are fakes named "start" and "stop", logging to `log`.
    std::unique_ptr<DictationSounds> makeSounds(bool soundsExist = true)
    {
        // The factory is told only the samples, so the call count names the player: the first call
        // makes "start", the next "stop". The lambda holds this local by reference, so it may run
        // only while DictationSounds is being constructed.
        int made = 0;
        return std::make_unique<DictationSounds>(*settings, [this, &made, soundsExist](const AudioBuffer& sound) {
            std::unique_ptr<FakeSoundPlayer> player;
            if (soundsExist) {
                player = std::make_unique<FakeSoundPlayer>(made == 0 ? "start" : "stop", sound);
                player->sharedLog = &log;
                // Kept without ownership: the unique_ptr goes to the caller, and the pointer is
                // good only as long as that player lives.
                players.push_back(player.get());
            }
            ++made;
            return player;
        });
    }

    TestEnvironment env;
    InMemoryKeychainStore keychain;
    // Declared after env and keychain because it is built from them; members are destroyed in
    // reverse order, so it goes first.
    std::unique_ptr<AppSettings> settings;
    QStringList log;
    std::vector<FakeSoundPlayer*> players;
};

TEST_F(DictationSoundsTest, EachSoundPlaysAtItsVolumeAndAQuickSecondStartReplaysFromTheBeginning)
{
    settings->setPlaySoundOnStartStop(true);
    auto sounds = makeSounds();
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(players[0]->sound.frameLength(), DictationSounds::startSoundSamples().frameLength());
    EXPECT_EQ(players[1]->sound.frameLength(), DictationSounds::stopSoundSamples().frameLength());
    EXPECT_EQ(log, QStringList({ "start.setVolume(0.3)", "stop.setVolume(0.3)" }));

    // Drops the volume entries logged during construction, leaving just the playback calls.
    log.clear();
    sounds->playStartSound();
    sounds->playStartSound();
    sounds->playStopSound();
    // Each request stops its player before playing, so the second start in a row begins again
    // instead of being lost or laid over the first.
    EXPECT_EQ(log, QStringList({ "start.stop", "start.play", "start.stop", "start.play", "stop.stop", "stop.play" }));
}

TEST_F(DictationSoundsTest, NothingPlaysWithTheSettingOffOrWithoutTheSounds)
{
    settings->setPlaySoundOnStartStop(false);
    auto sounds = makeSounds();
    log.clear();
    sounds->playStartSound();
    sounds->playStopSound();
    EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();

    settings->setPlaySoundOnStartStop(true);
    // The factory now returns null for both sounds, and with the setting on, a play request must
    // cope with having no player.
    auto missing = makeSounds(false);
    missing->playStartSound();
    missing->playStopSound();
    EXPECT_TRUE(log.isEmpty());
}

TEST(DictationSoundSamplesTest, BothSoundsAreShortBelowFullScaleAndSilentAtTheirEdges)
{
    for (const AudioBuffer& sound : { DictationSounds::startSoundSamples(), DictationSounds::stopSoundSamples() }) {
        ASSERT_EQ(sound.format, (AudioFormat { 48000.0, 1 }));
        ASSERT_EQ(sound.channels.size(), 1u);
        const std::vector<float>& samples = sound.channels[0];
        // At 48000 Hz the bounds are 2400 and 9600 samples, so each sound lasts between 50 and 200
        // ms.
        EXPECT_GT(samples.size(), 48000u * 5 / 100);
        EXPECT_LT(samples.size(), 48000u * 2 / 10);
        float peak = 0.0f;
        for (float sample : samples)
            peak = std::max(peak, std::abs(sample));
        EXPECT_NEAR(peak, 0.9f, 0.001f);
        // An edge that jumps is heard as a click.
        EXPECT_LT(std::abs(samples.front()), 0.01f);
        EXPECT_LT(std::abs(samples.back()), 0.01f);
    }
}
