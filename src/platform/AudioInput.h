#pragma once

#include "core/AudioBuffer.h"
#include "core/Expected.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The format an input device delivers, before the capture brings it to 32-bit float planes.
struct CaptureFormat
{
    enum class SampleType
    {
        unsignedInt8,
        int16,
        int32,
        float32
    };

    double sampleRate = 0.0;
    int channelCount = 0;
    SampleType sampleType = SampleType::float32;
    bool interleaved = true;

    int bytesPerSample() const;
    // Already the working format: float planes, one per channel.
    bool isWorkingFormat() const { return sampleType == SampleType::float32 && !interleaved; }
    bool operator==(const CaptureFormat&) const = default;
};

// One block as the device delivered it: interleaved frames, or one plane per channel after another.
struct CapturedBuffer
{
    CaptureFormat format;
    QByteArray data;
    qint64 frameLength = 0;
};

// The working-format copy of a captured block (32-bit float, one list per channel); none when the
// data holds fewer bytes than its frame length needs.
std::optional<AudioBuffer> normalizeCapturedBuffer(const CapturedBuffer& buffer);

// The system's default microphone. `start` delivers blocks on the input's own thread until `stop`.
class AudioInput
{
public:
    using Handler = std::function<void(const CapturedBuffer&)>;

    // Why there is no device to record from.
    enum class Unavailable
    {
        // The sound server answers but offers no microphone.
        noDevice,
        // The sound server cannot be reached.
        serverUnreachable
    };

    // Reads SAYLOREN_AUDIO_INPUT_FILE: when it names a sound file, capture plays that file in real
    // time (headless runs); otherwise the desktop's default input device.
    static std::unique_ptr<AudioInput> create();
    static constexpr const char* kInputFileVariable = "SAYLOREN_AUDIO_INPUT_FILE";

    virtual ~AudioInput() = default;

    // The format of the device a start records from.
    virtual Expected<CaptureFormat, Unavailable> deviceFormat() = 0;
    // Starts delivering blocks of about `framesPerBuffer` frames to `handler`; the error's text
    // when the device does not start.
    virtual std::optional<QString> start(int framesPerBuffer, Handler handler) = 0;
    // Once it returns, `handler` is not called again.
    virtual void stop() = 0;

    // Called at most once, on the input's own thread, when a started device stops delivering before
    // stop() (the sound server went away, the device was removed); with why. Set before start().
    using LostHandler = std::function<void(const QString& reason)>;
    virtual void setOnLost(LostHandler) { }
};
