#pragma once

#include "services/audio/AudioManager.h"

#include <QByteArray>
#include <QString>

class AudioFileReader;

// Turns a finished take ("recording.caf", 32-bit float at the device's rate) into the file its
// engine receives. Reads and converts a chunk at a time, so memory stays bounded whatever the take's
// length; only the finished output is held whole. The intermediate files live in the private folder
// and are gone again when a conversion returns, whether it succeeded or not.
class RecordedAudioConverter
{
public:
    static constexpr qint64 kChunkFrames = 32768;
    static constexpr double kCloudSampleRate = 16000.0;

    // The output file's bytes; empty on any failure (missing, unreadable or empty source, an output
    // that cannot be made, written or read back).
    static QByteArray convert(AudioManager::AudioEngine target, const QString& sourcePath);

private:
    static QByteArray convertForSystemRecognizer(AudioFileReader& source);
    static QByteArray convertForCloud(AudioFileReader& source);
};
