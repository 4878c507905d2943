#pragma once

#include "platform/AudioInput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <memory>

class QThread;
class QtAudioInputWorker;

// The desktop's default input device through Qt Multimedia (PulseAudio or PipeWire underneath).
// QAudioSource lives on a thread of its own, the input thread, so the blocks arrive there whatever
// the main thread is doing.
class QtAudioInput final : public AudioInput
{
public:
    QtAudioInput();
    ~QtAudioInput() override;

    std::optional<CaptureFormat> deviceFormat() override;
    std::optional<QString> start(int framesPerBuffer, Handler handler) override;
    void stop() override;

    static std::optional<CaptureFormat> captureFormatOf(const QAudioFormat& format);

private:
    QAudioDevice m_device;
    QAudioFormat m_format;
    QThread* m_thread = nullptr;
    QtAudioInputWorker* m_worker = nullptr;
};
