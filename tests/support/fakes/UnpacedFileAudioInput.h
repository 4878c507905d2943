#pragma once

#include "platform/audio/FileAudioInput.h"

#include <condition_variable>
#include <mutex>

// Plays its file as fast as the capture path takes the blocks, and tells when the last one was handed
// over: a test's take over a whole file then needs no real time.
class UnpacedFileAudioInput final : public FileAudioInput
{
public:
    using FileAudioInput::FileAudioInput;
    ~UnpacedFileAudioInput() override;

    std::optional<QString> start(int framesPerBuffer, Handler handler) override;

    // Waits until the input delivers no more; false when `milliseconds` passed first.
    bool waitUntilFinished(int milliseconds);

protected:
    bool waitUntilDue(std::chrono::steady_clock::time_point) override { return !stopRequested(); }
    void fileEnded() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
};
