#pragma once

#include "platform/AudioFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cmath>
#include <fcntl.h>
#include <memory>

// Reads bytes handed back by the capture as an audio file, through a file in `folder`.
inline std::unique_ptr<AudioFileReader> readAudioBytes(
    const QString& folder, const QByteArray& bytes, const char* suffix)
{
    const QString path = folder + QStringLiteral("/returned.") + QLatin1String(suffix);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return nullptr;
    file.close();
    return AudioFileReader::open(path);
}

// Every frame of a file as planes.
inline AudioBuffer readAllFrames(AudioFileReader& reader)
{
    AudioBuffer all;
    reader.read(all, reader.frameCount());
    return all;
}

inline double rootMeanSquare(const std::vector<float>& samples, std::size_t from = 0)
{
    double sum = 0.0;
    for (std::size_t i = from; i < samples.size(); ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return samples.size() > from ? std::sqrt(sum / static_cast<double>(samples.size() - from)) : 0.0;
}

// Upward zero crossings: a tone of f Hz gives about f of them per second whatever the sample rate.
inline int upwardZeroCrossings(const std::vector<float>& samples)
{
    int count = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        count += samples[i - 1] < 0.0f && samples[i] >= 0.0f;
    return count;
}

// A sound file with no frames at all.
inline bool writeEmptyWave(const QString& path, int rate)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    auto writer = AudioFileWriter::open(fd, AudioFileWriter::Kind::wavInt16, rate, 1);
    return writer && writer->close();
}
