#include "ui/onboarding/OnboardingSound.h"

#include "support/QtPrinters.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeSoundPlayer.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using OnboardingSoundCase = OnboardingSound::Sound;

class OnboardingSoundTest : public testing::Test
{
protected:
    // Sounds read from `folder`, whose players are fakes named after the sound they were made for
    // (told apart by length: the pop is the shortest, the intro the longest) and log to `log`.
    std::unique_ptr<OnboardingSound> makeSounds(const QString& folder = QStringLiteral(":/sounds"))
    {
        return std::make_unique<OnboardingSound>(folder, [this](const AudioBuffer& sound) {
            const std::size_t frames = sound.frameLength();
            const QString name = frames < 10000 ? "pop" : frames < 30000 ? "confirm" : "intro";
            auto player = std::make_unique<FakeSoundPlayer>(name, sound);
            player->sharedLog = &log;
            ++made[name];
            return player;
        });
    }

    bool waitForLog(qsizetype entries)
    {
        return waitUntil([&] { return log.size() >= entries; });
    }

    QStringList log;
    std::map<QString, int> made;
};

TEST_F(OnboardingSoundTest, EachPlaySetsItsVolumeAndStartsTheSharedPlayerFromTheBeginning)
{
    EXPECT_EQ(OnboardingSound::rawValue(OnboardingSoundCase::intro), "onboarding-intro");
    EXPECT_EQ(OnboardingSound::rawValue(OnboardingSoundCase::pop), "onboarding-pop");
    EXPECT_EQ(OnboardingSound::rawValue(OnboardingSoundCase::confirm), "onboarding-confirm");

    auto sounds = makeSounds();
    sounds->play(OnboardingSoundCase::pop);
    sounds->play(OnboardingSoundCase::pop, 1.0f);
    sounds->play(OnboardingSoundCase::pop);
    sounds->play(OnboardingSoundCase::intro);
    sounds->play(OnboardingSoundCase::intro);
    sounds->play(OnboardingSoundCase::confirm);
    ASSERT_TRUE(waitForLog(12));
    EXPECT_EQ(log,
        QStringList({ "pop.setVolume(0.22)", "pop.play", "pop.setVolume(1)", "pop.play", "pop.setVolume(0.22)",
            "pop.play", "intro.setVolume(0.32)", "intro.play", "intro.setVolume(0.32)", "intro.play",
            "confirm.setVolume(0.26)", "confirm.play" }));
    // Each sound is read and given a player once.
    EXPECT_EQ(made, (std::map<QString, int> { { "confirm", 1 }, { "intro", 1 }, { "pop", 1 } }));
}

TEST_F(OnboardingSoundTest, AMissingOrUnreadableSoundIsSilentAndTheOthersStillPlay)
{
    for (const QByteArray& confirmBytes : { QByteArray(), QByteArray("RIFF, but no sound in it") }) {
        SCOPED_TRACE(confirmBytes.isEmpty() ? "missing" : "unreadable");
        log.clear();
        made.clear();
        QTemporaryDir folder;
        for (const char* name : { "onboarding-intro.wav", "onboarding-pop.wav" })
            ASSERT_TRUE(QFile::copy(QStringLiteral(":/sounds/") + name, folder.filePath(name)));
        const QString confirmPath = folder.filePath("onboarding-confirm.wav");
        if (!confirmBytes.isEmpty()) {
            QFile file(confirmPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(confirmBytes);
        }

        auto sounds = makeSounds(folder.path());
        sounds->play(OnboardingSoundCase::confirm);
        sounds->play(OnboardingSoundCase::intro);
        sounds->play(OnboardingSoundCase::pop);
        // Plays keep their order, so once the pop is heard the confirm has had its turn.
        ASSERT_TRUE(waitForLog(4));
        EXPECT_EQ(log, QStringList({ "intro.setVolume(0.32)", "intro.play", "pop.setVolume(0.22)", "pop.play" }));

        // The failure is not remembered: a sound that turns up later plays.
        QFile::remove(confirmPath);
        ASSERT_TRUE(QFile::copy(QStringLiteral(":/sounds/onboarding-confirm.wav"), confirmPath));
        sounds->play(OnboardingSoundCase::confirm);
        ASSERT_TRUE(waitForLog(6));
        EXPECT_EQ(log.mid(4), QStringList({ "confirm.setVolume(0.26)", "confirm.play" }));
    }
}

TEST(OnboardingSoundFilesTest, TheSoundsAreShortAndDecodeToAudio)
{
    // No player can be made (as with no audio output): each play is silent, and tries again.
    std::map<QString, std::size_t> frames;
    OnboardingSound sounds(QStringLiteral(":/sounds"), [&frames](const AudioBuffer& sound) {
        frames[QString::number(frames.size())] = sound.frameLength();
        EXPECT_EQ(sound.format.sampleRate, 44100.0);
        return std::unique_ptr<SoundPlayer>();
    });
    for (OnboardingSoundCase sound :
        { OnboardingSoundCase::intro, OnboardingSoundCase::pop, OnboardingSoundCase::confirm })
        sounds.play(sound);
    ASSERT_TRUE(waitUntil([&] { return frames.size() == 3; }));
    for (const auto& [index, length] : frames) {
        EXPECT_GT(length, 44100u / 20);
        EXPECT_LT(length, 44100u);
    }
}

} // namespace
