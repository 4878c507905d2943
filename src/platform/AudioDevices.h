#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

// One device that records sound, as the sound server names it.
struct AudioInputDeviceInfo
{
    // The server's id of the device.
    quint32 id = 0;
    // The device's name for people.
    QString name;

    bool operator==(const AudioInputDeviceInfo&) const = default;
};

// The desktop's audio input devices and its default input, which every program's recording follows.
// Calls block for at most a short bounded time and are made on one thread.
class AudioDevices
{
public:
    virtual ~AudioDevices() = default;

    // Every device that records (microphones and line inputs, not the monitors of outputs), in the
    // server's order; none when the list cannot be read.
    virtual std::optional<QList<AudioInputDeviceInfo>> inputDevices() = 0;
    // The id of the default input device; none when it cannot be read.
    virtual std::optional<quint32> defaultInputDevice() = 0;
    // Makes device `id` the default input of the whole desktop; false when the server refused it or
    // could not be reached. Once it returns true, a take started through AudioInput::create records
    // from that device.
    virtual bool setDefaultInputDevice(quint32 id) = 0;

    // The desktop's sound server (PulseAudio, or PipeWire through its PulseAudio service).
    static std::unique_ptr<AudioDevices> create();
};
