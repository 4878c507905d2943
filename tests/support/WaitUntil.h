#pragma once

#include <functional>

// How long a test waits for an event before it counts it as lost. Only a failing test ever waits
// this out, so it is generous: CI machines run many times slower under load and under sanitizers.
// The whole program's limit in tests/CMakeLists.txt leaves room for several of these.
constexpr int kEventWaitLimitMs = 180000;

// Spins the Qt event loop until `condition` holds, for work that happens in another process (an X
// server, a child). The limit only bounds a failing test; passing never depends on it.
bool waitUntil(const std::function<bool()>& condition, int limitMs = kEventWaitLimitMs);
