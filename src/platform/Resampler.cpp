/*
 * Converts float samples through a one-channel soxr handle, and averages separate channel buffers
 * into one mono buffer. Both process and flush go through run, where a null input means the end of
 * the stream. Converted samples are appended, so one vector can collect several calls, with flush
 * after the last process.
 */
#include "platform/Resampler.h"

#include <cmath>
#include <soxr.h>

std::unique_ptr<Resampler> Resampler::create(double inputRate, double outputRate)
{
    // Written as negated comparisons so that NaN is rejected too.
    if (!(inputRate > 0.0) || !(outputRate > 0.0))
        return nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: the conversion runs on a serial queue and must not fan out over every core.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t handle = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, &runtime);
    if (error || !handle) {
        soxr_delete(handle);
        return nullptr;
    }
    return std::unique_ptr<Resampler>(new Resampler(handle, inputRate, outputRate));
}

Resampler::Resampler(void* handle, double inputRate, double outputRate)
    : m_handle(handle)
    , m_inputRate(inputRate)
    , m_outputRate(outputRate)
{ }

Resampler::~Resampler()
{
    soxr_delete(static_cast<soxr_t>(m_handle));
}

bool Resampler::process(const float* input, std::size_t count, std::vector<float>& output)
{
    // An empty buffer stops here, because a null pointer passed on to run would end the stream.
    return count == 0 || run(input, count, output);
}

bool Resampler::flush(std::vector<float>& output)
{
    return run(nullptr, 0, output);
}

bool Resampler::run(const float* input, std::size_t count, std::vector<float>& output)
{
    auto* handle = static_cast<soxr_t>(m_handle);
    const bool ending = input == nullptr;
    std::size_t consumed = 0;
    // Room for this call's share plus the filter's delay; the loop goes on until everything is in
    // (and, at the end of the stream, until nothing more comes out).
    const std::size_t room = static_cast<std::size_t>(std::ceil(count * m_outputRate / m_inputRate)) + 64;
    // For 480 samples from 48000 to 16000 Hz, room is 160 + 64 = 224. A flush has count 0, so it
    // drains at most 64 samples per pass.
    for (;;) {
        const std::size_t start = output.size();
        output.resize(start + room);
        std::size_t done = 0;
        std::size_t produced = 0;
        const soxr_error_t error = soxr_process(handle, ending ? nullptr : input + consumed, count - consumed, &done,
            output.data() + start, room, &produced);
        // Cuts the unused part of room, on failure too, so no padding zeros stay in the output.
        output.resize(start + produced);
        if (error)
            return false;
        consumed += done;
        if (ending ? produced == 0 : consumed >= count)
            return true;
    }
}

void mixDownToMono(const std::vector<std::vector<float>>& channels, std::size_t frames, std::vector<float>& mono)
{
    mono.resize(frames);
    if (channels.empty()) {
        std::fill(mono.begin(), mono.end(), 0.0f);
        return;
    }
    // Precondition: every channel holds at least `frames` samples, as the copy and the sums read
    // that many.
    std::copy_n(channels.front().begin(), frames, mono.begin());
    if (channels.size() == 1)
        return;
    for (std::size_t c = 1; c < channels.size(); ++c) {
        const float* source = channels[c].data();
        for (std::size_t i = 0; i < frames; ++i)
            mono[i] += source[i];
    }
    // Two channels holding 0.5 and 0.25 sum to 0.75, which scales to 0.375.
    const float scale = 1.0f / static_cast<float>(channels.size());
    for (float& sample : mono)
        sample *= scale;
}
