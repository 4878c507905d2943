/*
 * Plays a sound file as if it were a live microphone. start() checks that the file opens and
 * launches a thread on run(), which reads a block, waits for its place in real time, converts it
 * and calls the handler. stop() raises a flag under the mutex, wakes the wait and joins the
 * thread, so the handler is never called after it returns.
 */
#include "platform/audio/FileAudioInput.h"

#include "platform/AudioFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

FileAudioInput::FileAudioInput(QString path)
    : m_path(std::move(path))
{ }

FileAudioInput::~FileAudioInput()
{
    stop();
}

Expected<CaptureFormat, AudioInput::Unavailable> FileAudioInput::deviceFormat()
{
    const auto reader = AudioFileReader::open(m_path);
    if (!reader)
        return unexpected(Unavailable::noDevice);
    const AudioFormat format = reader->format();
    if (reader->isInt16())
        return CaptureFormat { format.sampleRate, format.channelCount, CaptureFormat::SampleType::int16, true };
    return CaptureFormat { format.sampleRate, format.channelCount, CaptureFormat::SampleType::float32, false };
}

std::optional<QString> FileAudioInput::start(int framesPerBuffer, Handler handler)
{
    stop();
    if (!AudioFileReader::open(m_path))
        return QStringLiteral("Could not open the input file %1").arg(m_path);
    // Set before the thread exists, because run() uses the handler and the flag from its first
    // block.
    m_handler = std::move(handler);
    m_stopRequested = false;
    m_thread = std::thread([this, framesPerBuffer] { run(std::max(framesPerBuffer, 1)); });
    return std::nullopt;
}

void FileAudioInput::stop()
{
    {
        // Under the lock, so a paced wait cannot miss it between its check and its sleep.
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
    }
    m_stopped.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // Cleared only after the join, since run() calls the handler without a lock. The join also
    // means stop() must not be called from the handler.
    m_handler = nullptr;
}

bool FileAudioInput::waitUntilDue(std::chrono::steady_clock::time_point due)
{
    std::unique_lock lock(m_mutex);
    // wait_until returns the flag's value, hence the negation. A due time already past returns at
    // once, so late blocks catch up.
    return !m_stopped.wait_until(lock, due, [this] { return m_stopRequested.load(); });
}

void FileAudioInput::run(int framesPerBuffer)
{
    const auto reader = AudioFileReader::open(m_path);
    const Expected<CaptureFormat, Unavailable> format = deviceFormat();
    if (!reader || !format)
        return;
    const int channels = format->channelCount;
    const auto clockStart = std::chrono::steady_clock::now();
    qint64 delivered = 0;
    AudioBuffer block;
    while (!m_stopRequested) {
        const qint64 read = reader->read(block, framesPerBuffer);
        if (read <= 0)
            break;
        // Counted from the start, so delays do not add up: at 48000 Hz, with 9600 frames
        // delivered, the next block is due at 0.2 s.
        const auto due = clockStart
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(static_cast<double>(delivered) / format->sampleRate));
        if (!waitUntilDue(due))
            break;
        CapturedBuffer captured;
        captured.format = *format;
        captured.frameLength = read;
        captured.data.resize(read * channels * format->bytesPerSample());
        if (format->sampleType == CaptureFormat::SampleType::int16) {
            auto* out = reinterpret_cast<qint16*>(captured.data.data());
            for (qint64 i = 0; i < read; ++i) {
                for (int c = 0; c < channels; ++c) {
                    const float scaled = std::round(block.channels[c][i] * 32768.0f);
                    // Full scale 1.0 scales to 32768, one above the 16-bit range, and is clamped
                    // to 32767.
                    out[i * channels + c] = static_cast<qint16>(std::clamp(scaled, -32768.0f, 32767.0f));
                }
            }
        } else {
            // Planes are packed by the frames actually read, so a short last block leaves no gaps.
            for (int c = 0; c < channels; ++c)
                std::memcpy(
                    captured.data.data() + c * read * sizeof(float), block.channels[c].data(), read * sizeof(float));
        }
        m_handler(captured);
        delivered += read;
    }
    fileEnded();
}
