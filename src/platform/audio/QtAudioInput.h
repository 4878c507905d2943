#pragma once

#include "platform/AudioInput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <functional>
#include <memory>

class QThread;
class QtAudioInputWorker;

// The desktop's default input device through Qt Multimedia (PulseAudio or PipeWire underneath).
// QAudioSource lives on a thread of its own, the input thread, so the blocks arrive there whatever
// the main thread is doing.
class QtAudioInput final : public AudioInput
{
public:
    // Names the sound server's default input as the server says it at that moment; none when it
    // cannot tell.
    using DefaultDeviceSource = std::function<std::optional<QByteArray>()>;

    // Qt Multimedia learns of a new default input only on a later turn of the main loop; with
    // `defaultDevice` a take started right after the default changed records from the new one.
    explicit QtAudioInput(DefaultDeviceSource defaultDevice = {});
    ~QtAudioInput() override;

    std::optional<CaptureFormat> deviceFormat() override;
    std::optional<QString> start(int framesPerBuffer, Handler handler) override;
    void stop() override;

    static std::optional<CaptureFormat> captureFormatOf(const QAudioFormat& format);
    // The device chosen by the last deviceFormat().
    const QAudioDevice& device() const { return m_device; }

private:
    DefaultDeviceSource m_defaultDevice;
    QAudioDevice m_device;
    QAudioFormat m_format;
    QThread* m_thread = nullptr;
    QtAudioInputWorker* m_worker = nullptr;
};
