#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <cstddef>
#include <cstdint>

// What every fuzz target shares: the Qt application object the decoders may expect, Qt's own
// messages silenced (a decoder warning about a bad input is the expected outcome), and a check that
// ends the run with a message libFuzzer reports as a crash.
namespace Fuzz {

QByteArray bytes(const uint8_t* data, size_t size);
// The input as a JSON document's top value; undefined when it does not parse.
QJsonValue json(const QByteArray& input);
// The input as text, as a decoder of UTF-8 sees it.
QString text(const QByteArray& input);

// A private folder for the whole run, on a memory-backed file system where there is one: targets
// that write files run many times faster without waiting for the disk.
QString scratchFolder();

// Runs what an input left for the event loop (timers' clean-up, deferred deletes), as the
// application's loop would between two events; without it those pile up across inputs.
void settle();

[[noreturn]] void fail(const char* what, const char* file, int line);

} // namespace Fuzz

// A property every input must keep: a failure is a fault the fuzzer found.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            Fuzz::fail(#condition, __FILE__, __LINE__);                                                                \
    } while (false)
