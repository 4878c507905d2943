#pragma once

#include "platform/AudioInput.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// An input device that plays a sound file: for headless runs (through the environment variable of
// AudioInput::create) and for tests of the capture path. A 16-bit file is delivered as interleaved
// 16-bit frames, as a sound card does; any other file as 32-bit float planes. After the file's last
// block the input stays silent until stopped. Blocks come in real time, one per block's duration, as
// from a microphone.
class FileAudioInput : public AudioInput
{
public:
    explicit FileAudioInput(QString path);
    ~FileAudioInput() override;

    Expected<CaptureFormat, Unavailable> deviceFormat() override;
    std::optional<QString> start(int framesPerBuffer, Handler handler) override;
    void stop() override;

protected:
    // On the input's thread: holds the next block back until `due`, its place in the file counted from
    // the start; false when stop() came first. A subclass that overrides this or fileEnded() calls
    // stop() in its own destructor, as the thread calls them.
    virtual bool waitUntilDue(std::chrono::steady_clock::time_point due);
    // On the input's thread, once it delivers no more: the file's last block was handed over or stop() came.
    virtual void fileEnded() { }
    bool stopRequested() const { return m_stopRequested; }

private:
    void run(int framesPerBuffer);

    QString m_path;
    Handler m_handler;
    std::thread m_thread;
    std::atomic<bool> m_stopRequested { false };
    std::mutex m_mutex;
    std::condition_variable m_stopped;
};
