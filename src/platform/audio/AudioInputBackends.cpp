// The capture backend of this process: a sound file played in real time when the environment names
// one (headless runs), the sound server's default input otherwise.
#include "platform/AudioInput.h"
#include "platform/audio/FileAudioInput.h"
#include "platform/pulse/PulseAudioInput.h"

std::unique_ptr<AudioInput> AudioInput::create()
{
    const QString file = qEnvironmentVariable(kInputFileVariable);
    if (!file.isEmpty())
        return std::make_unique<FileAudioInput>(file);
    return std::make_unique<PulseAudioInput>();
}
