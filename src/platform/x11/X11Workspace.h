#pragma once

#include "platform/Workspace.h"

#include <memory>

// Workspace on an X11 display with an EWMH window manager: the front application is the owner of
// the root window's _NET_ACTIVE_WINDOW (its desktop id, WM_CLASS, _NET_WM_PID and /proc entry), and
// activation changes arrive as PropertyNotify events on the root window.
class X11Workspace final : public Workspace
{
    Q_OBJECT
public:
    // An empty name means $DISPLAY.
    explicit X11Workspace(const QString& displayName = {}, QObject* parent = nullptr);
    ~X11Workspace() override;

    bool isConnected() const;
    std::optional<RunningApplication> frontmostApplication() const override;

private:
    void processEvents();
    void scheduleQueuedEvents() const;

    struct Private;
    std::unique_ptr<Private> d;
};
