#pragma once

// Whether the desktop composites windows, so that a window's opacity shows: without a compositing
// manager an X server draws every window opaque, and a fade would only delay a hide.
namespace WindowCompositing {
// Asked anew each time: a compositing manager may start or stop while the program runs. False where
// the platform has no X connection (offscreen, native Wayland).
bool isActive();
} // namespace WindowCompositing
