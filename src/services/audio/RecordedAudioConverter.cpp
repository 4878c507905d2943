/*
 * Converts a finished recording into the bytes that the chosen engine accepts. convert() opens the
 * source and picks the route: the file as it is, a 16-bit CAF at the source's own rate and channel
 * count, or a 16-bit mono WAV at 16 kHz. Both conversions loop over chunks while a success flag
 * holds, close the writer, and leave it to takeOutputFile() to read the result and delete the
 * file.
 */
#include "services/audio/RecordedAudioConverter.h"

#include "platform/AudioFile.h"
#include "platform/PrivateFiles.h"
#include "platform/Resampler.h"

namespace {

const QString kSystemRecognizerFile = QStringLiteral("apple_speech.caf");
const QString kCloudFile = QStringLiteral("cloud_upload.wav");

// Reads a finished output back and removes it; a failed conversion removes it too, so no dictated
// audio stays behind.
QByteArray takeOutputFile(const QString& name, bool succeeded)
{
    // The bytes have to be in memory before the file is removed on the next line.
    const QByteArray bytes = succeeded ? readWholeFile(PrivateFiles::path(name)) : QByteArray();
    PrivateFiles::remove(name);
    return bytes;
}

} // namespace

QByteArray RecordedAudioConverter::convert(AudioManager::AudioEngine target, const QString& sourcePath)
{
    const std::unique_ptr<AudioFileReader> source = AudioFileReader::open(sourcePath);
    // Opening the source here also vets it for the whisper route, which otherwise never uses the
    // reader.
    if (!source || source->frameCount() <= 0)
        return {};
    switch (target) {
    case AudioManager::AudioEngine::whisper:
        return readWholeFile(sourcePath);
    case AudioManager::AudioEngine::appleSpeech:
        return convertForSystemRecognizer(*source);
    case AudioManager::AudioEngine::cloud:
        return convertForCloud(*source);
    }
    return {};
}

QByteArray RecordedAudioConverter::convertForSystemRecognizer(AudioFileReader& source)
{
    const AudioFormat format = source.format();
    auto writer = AudioFileWriter::open(PrivateFiles::createExclusive(kSystemRecognizerFile),
        AudioFileWriter::Kind::cafInt16, format.sampleRate, format.channelCount);
    bool succeeded = writer != nullptr;
    AudioBuffer chunk;
    while (succeeded && source.framePosition() < source.frameCount()) {
        // The last request is cut to what remains: 70000 frames are read as 32768, 32768 and 4464.
        const qint64 read = source.read(chunk, std::min(kChunkFrames, source.frameCount() - source.framePosition()));
        // A read that yields nothing counts as a failure; otherwise a source that ends before its
        // stated frame count would keep this loop running forever.
        succeeded = read > 0 && writer->write(chunk);
    }
    // The writer is closed before the file is read back, and a failed close makes the whole
    // conversion fail.
    succeeded = succeeded && writer->close();
    return takeOutputFile(kSystemRecognizerFile, succeeded);
}

QByteArray RecordedAudioConverter::convertForCloud(AudioFileReader& source)
{
    const AudioFormat format = source.format();
    auto resampler = Resampler::create(format.sampleRate, kCloudSampleRate);
    auto writer = AudioFileWriter::open(
        PrivateFiles::createExclusive(kCloudFile), AudioFileWriter::Kind::wavInt16, kCloudSampleRate, 1);
    bool succeeded = resampler && writer;
    AudioBuffer chunk;
    std::vector<float> mono;
    std::vector<float> converted;
    while (succeeded && source.framePosition() < source.frameCount()) {
        const qint64 read = source.read(chunk, std::min(kChunkFrames, source.frameCount() - source.framePosition()));
        // Without this exit a stalled source would never reach its frame count, and a negative
        // result would turn into a huge size below.
        if (read <= 0) {
            succeeded = false;
            break;
        }
        // Mixing down first leaves the resampler a single channel to process, whatever the source
        // has.
        mixDownToMono(chunk.channels, static_cast<std::size_t>(read), mono);
        converted.clear();
        succeeded = resampler->process(mono.data(), mono.size(), converted)
            && writer->writeInterleaved(converted.data(), static_cast<qint64>(converted.size()));
    }
    // What the resampler still holds is the end of the take, not something to drop.
    if (succeeded) {
        converted.clear();
        succeeded = resampler->flush(converted)
            && writer->writeInterleaved(converted.data(), static_cast<qint64>(converted.size()));
    }
    succeeded = succeeded && writer->close();
    return takeOutputFile(kCloudFile, succeeded);
}
