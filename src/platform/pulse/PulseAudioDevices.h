#pragma once

#include "platform/AudioDevices.h"
#include "platform/pulse/PulseConnection.h"

// The sources of a PulseAudio server (or PipeWire's PulseAudio service) through libpulse: the
// source index is the device id, its description the name.
class PulseAudioDevices : public AudioDevices
{
public:
    // `server` as in PULSE_SERVER; empty for the user's default server.
    explicit PulseAudioDevices(QByteArray server = {});

    std::optional<QList<AudioInputDeviceInfo>> inputDevices() override;
    std::optional<quint32> defaultInputDevice() override;
    bool setDefaultInputDevice(quint32 id) override;

    // The server's name of its default source (which Qt Multimedia uses as the device id); none
    // when the server cannot be asked or has none.
    std::optional<QByteArray> defaultSourceName();

private:
    struct Source
    {
        quint32 index = 0;
        QByteArray name;
        QString description;
    };
    std::optional<QList<Source>> sources();

    PulseConnection m_connection;
};
