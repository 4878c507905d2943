#include "support/fakes/UnpacedFileAudioInput.h"

UnpacedFileAudioInput::~UnpacedFileAudioInput()
{
    // Its thread calls this object's overrides: it must end before they go.
    stop();
}

std::optional<QString> UnpacedFileAudioInput::start(int framesPerBuffer, Handler handler)
{
    // The thread of an earlier start must not mark the new one finished.
    stop();
    {
        std::lock_guard lock(m_mutex);
        m_finished = false;
    }
    return FileAudioInput::start(framesPerBuffer, std::move(handler));
}

bool UnpacedFileAudioInput::waitUntilFinished(int milliseconds)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_finished; });
}

void UnpacedFileAudioInput::fileEnded()
{
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_changed.notify_all();
}
