#pragma once

#include <memory>
#include <string>
#include <vector>

// A whisper.cpp library opened through the header it was built from, so that two builds whose
// parameter structs differ can be timed in one program.
class BenchDecoder
{
public:
    virtual ~BenchDecoder() = default;

    virtual std::string version() const = 0;
    // Decodes 16 kHz mono `samples` as one segment of `tokens` text tokens, on `threads` threads,
    // with or without flash attention. Returns the number of tokens made, or -1 when the decode failed.
    virtual int decode(const std::vector<float>& samples, int threads, int tokens, bool flashAttention) = 0;
};

// The library at `library` (opened lazily bound: the bundled one is also a Node.js module) with the
// model at `model`; null with `*error` set when either cannot be used. One function per header: the
// bundled library's, and that of the library it is compared with.
std::unique_ptr<BenchDecoder> openBundledDecoder(
    const std::string& library, const std::string& model, std::string* error);
std::unique_ptr<BenchDecoder> openOtherDecoder(
    const std::string& library, const std::string& model, std::string* error);
