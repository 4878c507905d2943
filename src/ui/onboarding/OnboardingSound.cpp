#include "ui/onboarding/OnboardingSound.h"

#include "platform/AudioFile.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QFile>

QString OnboardingSound::rawValue(Sound sound)
{
    switch (sound) {
    case Sound::intro:
        return QStringLiteral("onboarding-intro");
    case Sound::pop:
        return QStringLiteral("onboarding-pop");
    case Sound::confirm:
        return QStringLiteral("onboarding-confirm");
    }
    return {};
}

float OnboardingSound::defaultVolume(Sound sound)
{
    switch (sound) {
    case Sound::intro:
        return 0.32f;
    case Sound::pop:
        return 0.22f;
    case Sound::confirm:
        return 0.26f;
    }
    return 0.0f;
}

OnboardingSound::OnboardingSound(const QString& folder, const PlayerFactory& makePlayer, QObject* parent)
    : QObject(parent)
    , m_folder(folder)
    , m_makePlayer(makePlayer)
{ }

// Nothing waits for reads still queued: this object may go as the application itself goes, when work
// handed to the queue's thread is no longer run. The queue's thread ends first (it is the last
// member), dropping reads not yet started, and the plays a read posted here die with this object.
OnboardingSound::~OnboardingSound() = default;

OnboardingSound& OnboardingSound::shared()
{
    static OnboardingSound* sounds = [] {
        auto* made = new OnboardingSound;
        // Gone with the application, while its audio is still there to close the streams.
        made->setParent(QCoreApplication::instance());
        return made;
    }();
    return *sounds;
}

void OnboardingSound::play(Sound sound, std::optional<float> volume)
{
    const float level = volume.value_or(defaultVolume(sound));
    m_queue.dispatch([this, sound, level] {
        std::shared_ptr<const AudioBuffer> decoded = samples(sound);
        if (!decoded)
            return;
        QMetaObject::invokeMethod(
            this, [this, sound, decoded, level] { playOnMainThread(sound, decoded, level); }, Qt::QueuedConnection);
    });
}

std::shared_ptr<const AudioBuffer> OnboardingSound::samples(Sound sound)
{
    if (auto found = m_samples.find(sound); found != m_samples.end())
        return found->second;
    const QString name = rawValue(sound);
    const QString path = m_folder + QLatin1Char('/') + name + QStringLiteral(".wav");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        debugPrint("Onboarding sound '%s.wav' not found in the resources", qUtf8Printable(name));
        return nullptr;
    }
    QString error;
    auto reader = AudioFileReader::openData(file.readAll(), &error);
    auto decoded = std::make_shared<AudioBuffer>();
    if (reader && reader->frameCount() > 0 && reader->read(*decoded, reader->frameCount()) != reader->frameCount())
        error = QStringLiteral("the file ends early");
    if (!reader || !error.isEmpty() || decoded->frameLength() == 0) {
        debugPrint("Failed to load onboarding sound '%s': %s", qUtf8Printable(name),
            qUtf8Printable(error.isEmpty() ? QStringLiteral("no audio") : error));
        return nullptr;
    }
    m_samples[sound] = decoded;
    return decoded;
}

void OnboardingSound::playOnMainThread(Sound sound, const std::shared_ptr<const AudioBuffer>& decoded, float volume)
{
    auto& player = m_players[sound];
    if (!player)
        player = m_makePlayer(*decoded);
    if (!player)
        return;
    player->setVolume(volume);
    player->play();
}
