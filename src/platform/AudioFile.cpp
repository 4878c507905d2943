/*
 * Writes and reads sound files through libsndfile, converting between its interleaved frames and
 * the one-list-per-channel layout of AudioBuffer. An open function creates the handle and wraps it
 * in a writer or reader, so an object exists only once its file has opened. Mono data skips the
 * conversion, since one channel has the same layout both ways. A reader takes its bytes from a
 * path or, through a set of callbacks, from memory.
 */
#include "platform/AudioFile.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <sndfile.h>
#include <unistd.h>
#include <vector>

struct AudioFileWriter::Private
{
    // Null once closed; the write functions and close() test it and return false.
    SNDFILE* file = nullptr;
    int channelCount = 0;
    // Scratch space kept between writes, so blocks of similar size do not allocate each time.
    std::vector<float> interleaved;
};

std::unique_ptr<AudioFileWriter> AudioFileWriter::open(
    int fd, Kind kind, double sampleRate, int channelCount, QString* error)
{
    SF_INFO info {};
    // The fraction is cut off: 44100.5 becomes 44100, and 0.5 becomes 0, which the check below
    // rejects.
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = channelCount;
    switch (kind) {
    case Kind::cafFloat32:
        info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
        break;
    case Kind::cafInt16:
        info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
        break;
    case Kind::wavInt16:
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        break;
    }
    if (fd < 0 || info.samplerate <= 0 || channelCount <= 0 || !sf_format_check(&info)) {
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = QStringLiteral("Unsupported audio file format");
        return nullptr;
    }
    // SF_TRUE hands the descriptor to libsndfile, so sf_close() closes it as well.
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
        if (error)
            *error = QString::fromUtf8(sf_strerror(nullptr));
        ::close(fd);
        return nullptr;
    }
    // Without clipping, a float sample beyond full scale wraps around in an integer file.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    auto d = std::make_unique<Private>();
    d->file = file;
    d->channelCount = channelCount;
    return std::unique_ptr<AudioFileWriter>(new AudioFileWriter(std::move(d)));
}

AudioFileWriter::AudioFileWriter(std::unique_ptr<Private> p)
    : d(std::move(p))
{ }

AudioFileWriter::~AudioFileWriter()
{
    // The result is lost here; a caller that must know whether the file was finished calls close()
    // itself first.
    close();
}

bool AudioFileWriter::write(const AudioBuffer& buffer)
{
    // The match also guarantees that front() below exists, because open() refuses a channel count
    // below one.
    if (!d->file || static_cast<int>(buffer.channels.size()) != d->channelCount)
        return false;
    const std::size_t frames = buffer.frameLength();
    if (d->channelCount == 1)
        return writeInterleaved(buffer.channels.front().data(), static_cast<qint64>(frames));
    // Each channel fills every channelCount-th slot, starting at its own index. With 2 channels
    // and 3 frames there are 6 values, and channel 1 lands in slots 1, 3 and 5.
    d->interleaved.resize(frames * d->channelCount);
    for (int c = 0; c < d->channelCount; ++c) {
        const float* source = buffer.channels[c].data();
        float* target = d->interleaved.data() + c;
        for (std::size_t i = 0; i < frames; ++i)
            target[i * d->channelCount] = source[i];
    }
    return writeInterleaved(d->interleaved.data(), static_cast<qint64>(frames));
}

bool AudioFileWriter::writeInterleaved(const float* samples, qint64 frames)
{
    if (!d->file)
        return false;
    // libsndfile counts frames here, not single values, so a smaller result means a partial write.
    // An empty block succeeds without touching `samples`.
    return frames == 0 || sf_writef_float(d->file, samples, frames) == frames;
}

bool AudioFileWriter::close()
{
    if (!d->file)
        return false;
    const bool closed = sf_close(d->file) == 0;
    // Cleared even when closing failed, because the handle must not be used or closed a second
    // time.
    d->file = nullptr;
    return closed;
}

namespace {
// Kept apart from AudioFileReader::Private because the free callbacks below cannot name that
// private type.
struct MemoryFile
{
    QByteArray data;
    // Stays between 0 and the size of `data`; the read callback relies on this for its remaining
    // length.
    sf_count_t dataPosition = 0;
};
} // namespace

struct AudioFileReader::Private
{
    SNDFILE* file = nullptr;
    SF_INFO info {};
    std::vector<float> interleaved;
    // The bytes of a file read from memory, and the read position in them.
    MemoryFile memory;
};

namespace {
MemoryFile* memoryFile(void* user)
{
    return static_cast<MemoryFile*>(user);
}

SF_VIRTUAL_IO memoryFileIo()
{
    SF_VIRTUAL_IO io {};
    io.get_filelen = [](void* user) -> sf_count_t { return memoryFile(user)->data.size(); };
    io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t {
        auto* d = memoryFile(user);
        // Any other `whence` counts from the start, as SEEK_SET does.
        const sf_count_t base = whence == SEEK_CUR ? d->dataPosition : whence == SEEK_END ? d->data.size() : 0;
        // With 100 bytes, SEEK_END and -20 give 80; moving 30 on from there would give 110 and
        // stops at 100.
        d->dataPosition = std::clamp<sf_count_t>(base + offset, 0, d->data.size());
        return d->dataPosition;
    };
    io.read = [](void* ptr, sf_count_t count, void* user) -> sf_count_t {
        auto* d = memoryFile(user);
        // At position 80 of 100 a request for 50 bytes gets 20, and at the end it gets 0, which
        // tells libsndfile that the data is over.
        const sf_count_t n = std::clamp<sf_count_t>(count, 0, d->data.size() - d->dataPosition);
        std::memcpy(ptr, d->data.constData() + d->dataPosition, size_t(n));
        d->dataPosition += n;
        return n;
    };
    io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [](void* user) -> sf_count_t { return memoryFile(user)->dataPosition; };
    return io;
}
} // namespace

std::unique_ptr<AudioFileReader> AudioFileReader::open(const QString& path, QString* error)
{
    auto d = std::make_unique<Private>();
    // `info` must be zeroed before opening for reading, which its initializer in Private does.
    d->file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &d->info);
    if (!d->file) {
        if (error)
            *error = QString::fromUtf8(sf_strerror(nullptr));
        return nullptr;
    }
    return std::unique_ptr<AudioFileReader>(new AudioFileReader(std::move(d)));
}

std::unique_ptr<AudioFileReader> AudioFileReader::openData(const QByteArray& bytes, QString* error)
{
    auto d = std::make_unique<Private>();
    d->memory.data = bytes;
    // The table holds only functions and no state of a file, so all readers can share it.
    static SF_VIRTUAL_IO io = memoryFileIo();
    // libsndfile keeps the pointer to `memory` for later reads. It stays valid because Private
    // lives on the heap and does not move when its unique_ptr does.
    d->file = sf_open_virtual(&io, SFM_READ, &d->info, &d->memory);
    if (!d->file) {
        if (error)
            *error = QString::fromUtf8(sf_strerror(nullptr));
        return nullptr;
    }
    return std::unique_ptr<AudioFileReader>(new AudioFileReader(std::move(d)));
}

AudioFileReader::AudioFileReader(std::unique_ptr<Private> p)
    : d(std::move(p))
{ }

AudioFileReader::~AudioFileReader()
{
    // Runs before `d` is destroyed, so the memory callbacks still have their bytes. The handle is
    // never null, as both open functions return early on failure.
    sf_close(d->file);
}

AudioFormat AudioFileReader::format() const
{
    return { static_cast<double>(d->info.samplerate), d->info.channels };
}

qint64 AudioFileReader::frameCount() const
{
    return d->info.frames;
}

bool AudioFileReader::isInt16() const
{
    // The mask drops the container and byte order, so 16-bit CAF and WAV files both match.
    return (d->info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
}

qint64 AudioFileReader::readInterleaved(float* samples, qint64 maxFrames)
{
    const sf_count_t read = sf_readf_float(d->file, samples, maxFrames);
    // A short read alone is just the end of the file. On an error the position stays as it was,
    // even if some frames arrived.
    if (read < maxFrames && sf_error(d->file) != SF_ERR_NO_ERROR)
        return -1;
    m_position += read;
    return read;
}

qint64 AudioFileReader::read(AudioBuffer& buffer, qint64 maxFrames)
{
    const int channels = d->info.channels;
    buffer.format = format();
    buffer.channels.resize(channels);
    if (channels == 1) {
        // Sized for the full request first, since libsndfile writes straight into it, then cut to
        // what came.
        buffer.channels[0].resize(maxFrames);
        const qint64 read = readInterleaved(buffer.channels[0].data(), maxFrames);
        buffer.channels[0].resize(std::max<qint64>(read, 0));
        return read;
    }
    d->interleaved.resize(static_cast<std::size_t>(maxFrames) * channels);
    const qint64 read = readInterleaved(d->interleaved.data(), maxFrames);
    // An error's -1 becomes 0 here, so the buffer ends up empty while the caller still gets -1.
    const std::size_t frames = static_cast<std::size_t>(std::max<qint64>(read, 0));
    for (int c = 0; c < channels; ++c) {
        auto& target = buffer.channels[c];
        target.resize(frames);
        for (std::size_t i = 0; i < frames; ++i)
            target[i] = d->interleaved[i * channels + c];
    }
    return read;
}

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    // An unreadable file and an empty one give the same result.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
