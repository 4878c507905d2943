#pragma once

#include "platform/AudioInput.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// An input device that plays a sound file: for headless runs (through the environment variable of
// AudioInput::create) and for tests of the capture path. A 16-bit file is delivered as interleaved
// 16-bit frames, as a sound card does; any other file as 32-bit float planes. After the file's last
// block the input stays silent until stopped.
class FileAudioInput final : public AudioInput
{
public:
    enum class Pacing
    {
        realTime, // one block per block's duration, as a microphone
        asFastAsPossible // tests
    };

    FileAudioInput(QString path, Pacing pacing);
    ~FileAudioInput() override;

    Expected<CaptureFormat, Unavailable> deviceFormat() override;
    std::optional<QString> start(int framesPerBuffer, Handler handler) override;
    void stop() override;

    // Waits until every block of the file has been handed over; false when `milliseconds` passed first.
    bool waitUntilFinished(int milliseconds);

private:
    void run(int framesPerBuffer);

    QString m_path;
    Pacing m_pacing;
    Handler m_handler;
    std::thread m_thread;
    std::atomic<bool> m_stopRequested { false };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
};
