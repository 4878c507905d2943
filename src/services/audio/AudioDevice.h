#pragma once

#include <QString>

// An audio input device as the microphone menu shows it.
struct AudioDevice
{
    // The sound server's id of the device, in decimal.
    QString id;
    QString name;
    // Display type and the name of its icon (see CaptureAudioManager::classifyDevice).
    QString type;
    QString icon;
    // The device was the default input when the list was made.
    bool isDefault = false;

    bool operator==(const AudioDevice&) const = default;
};
