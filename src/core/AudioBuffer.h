#pragma once

#include <QMetaType>
#include <cstddef>
#include <vector>

// Sample rate and channel layout of captured audio (32-bit float, non-interleaved).
struct AudioFormat
{
    double sampleRate = 0.0;
    int channelCount = 0;

    bool operator==(const AudioFormat&) const = default;
};

// One owned block of captured audio: one sample list per channel, all of the same length.
struct AudioBuffer
{
    AudioFormat format;
    std::vector<std::vector<float>> channels;

    std::size_t frameLength() const { return channels.empty() ? 0 : channels.front().size(); }
};
