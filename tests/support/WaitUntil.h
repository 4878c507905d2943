#pragma once

#include <functional>

// Spins the Qt event loop until `condition` holds, for work that happens in another process (an X
// server, a child). The limit only bounds a failing test; passing never depends on it.
bool waitUntil(const std::function<bool()>& condition, int limitMs = 20000);
