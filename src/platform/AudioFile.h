#pragma once

#include "core/AudioBuffer.h"

#include <QByteArray>
#include <QString>
#include <memory>

// Recording files through libsndfile: the float CAF of a take, and the 16-bit CAF and WAV files the
// recognizers receive.
class AudioFileWriter
{
public:
    enum class Kind
    {
        cafFloat32, // 32-bit float little-endian Core Audio Format, as captured
        cafInt16, // 16-bit signed little-endian Core Audio Format
        wavInt16 // RIFF WAVE PCM, 16-bit signed
    };

    // Takes ownership of `fd` (closed with the writer, also on failure). Null with `error` set when
    // the file cannot be started.
    static std::unique_ptr<AudioFileWriter> open(
        int fd, Kind kind, double sampleRate, int channelCount, QString* error = nullptr);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Writes every frame of `buffer`, whose channel count must be the file's; values beyond ±1 are
    // clipped in integer files. False when not all frames were written.
    bool write(const AudioBuffer& buffer);
    // Writes interleaved frames (`frames` × channel count values).
    bool writeInterleaved(const float* samples, qint64 frames);
    // Finishes the header; later writes fail.
    bool close();

private:
    struct Private;
    explicit AudioFileWriter(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

class AudioFileReader
{
public:
    // Null with `error` set when the file cannot be opened as audio.
    static std::unique_ptr<AudioFileReader> open(const QString& path, QString* error = nullptr);
    // The same for a file held in memory (a resource); the reader keeps its own copy of `bytes`.
    static std::unique_ptr<AudioFileReader> openData(const QByteArray& bytes, QString* error = nullptr);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Rate and channel count; samples come out as 32-bit float, one list per channel.
    AudioFormat format() const;
    qint64 frameCount() const;
    qint64 framePosition() const { return m_position; }
    // True when the file stores 16-bit integer samples.
    bool isInt16() const;
    // Reads up to `maxFrames` into `buffer` (resized to what was read); -1 on a read error.
    qint64 read(AudioBuffer& buffer, qint64 maxFrames);
    // Reads up to `maxFrames` interleaved frames into `samples`; -1 on a read error.
    qint64 readInterleaved(float* samples, qint64 maxFrames);

private:
    struct Private;
    explicit AudioFileReader(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
    qint64 m_position = 0;
};

// The whole file's bytes; empty when it cannot be read.
QByteArray readWholeFile(const QString& path);
