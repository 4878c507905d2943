/*
 * Writes a two-channel WAV file, then opens it once by path and once from its bytes, and expects
 * both readers to give the same format and samples block by block. Bytes that hold no usable audio
 * must give no reader.
 */
#include "platform/AudioFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>

namespace {

// A file read from memory gives what the same file gives from disk, read in pieces that straddle
// libsndfile's own buffer.
TEST(AudioFileMemoryTest, AFileInMemoryReadsLikeTheSameFileOnDisk)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("tone.wav");
    AudioBuffer tone;
    tone.format = { 16000.0, 2 };
    tone.channels.resize(2);
    // The channels repeat after 200 and 77 frames, so swapped channels or a shifted position show
    // up. Values stay within -0.78125 to 0.7734375 and -0.59375 to 0.59375, clear of clipping.
    for (int i = 0; i < 20000; ++i) {
        tone.channels[0].push_back(float((i % 200) - 100) / 128.0f);
        tone.channels[1].push_back(float((i % 77) - 38) / 64.0f);
    }
    auto writer = AudioFileWriter::open(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0600),
        AudioFileWriter::Kind::wavInt16, 16000.0, 2);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write(tone));
    ASSERT_TRUE(writer->close());

    auto fromDisk = AudioFileReader::open(path);
    auto fromMemory = AudioFileReader::openData(readWholeFile(path));
    ASSERT_TRUE(fromDisk && fromMemory);
    EXPECT_EQ(fromMemory->format(), fromDisk->format());
    EXPECT_EQ(fromMemory->frameCount(), 20000);
    AudioBuffer disk;
    AudioBuffer memory;
    // 20000 frames take four reads of 4099 and a last one of 3604.
    for (qint64 read = 0; read < 20000;) {
        ASSERT_EQ(fromMemory->read(memory, 4099), fromDisk->read(disk, 4099));
        EXPECT_EQ(memory.channels, disk.channels);
        read += qint64(memory.frameLength());
        // Ends the test when a read brings nothing, as the loop would then not advance.
        ASSERT_GT(memory.frameLength(), 0u);
    }
    EXPECT_EQ(fromMemory->read(memory, 10), 0);

    QString error;
    EXPECT_FALSE(AudioFileReader::openData(QByteArray("RIFF....WAVEfmt "), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(AudioFileReader::openData(QByteArray()));
}

} // namespace
