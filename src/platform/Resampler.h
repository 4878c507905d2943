#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// Continuous sample-rate conversion of one mono stream: state carries across calls, so a stream cut
// into buffers or chunks comes out as if it had been converted whole.
class Resampler
{
public:
    // Null when the rates cannot be converted (not above 0).
    static std::unique_ptr<Resampler> create(double inputRate, double outputRate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    double inputRate() const { return m_inputRate; }
    double outputRate() const { return m_outputRate; }

    // Appends the output for `count` more input samples to `output`; false on a converter error.
    // Every input sample is consumed.
    bool process(const float* input, std::size_t count, std::vector<float>& output);
    // Appends what the converter still holds back at the end of the stream.
    bool flush(std::vector<float>& output);

private:
    Resampler(void* handle, double inputRate, double outputRate);
    bool run(const float* input, std::size_t count, std::vector<float>& output);

    void* m_handle;
    double m_inputRate;
    double m_outputRate;
};

// The mean of the channels, frame by frame, into `mono` (resized to `frames`).
void mixDownToMono(const std::vector<std::vector<float>>& channels, std::size_t frames, std::vector<float>& mono);
