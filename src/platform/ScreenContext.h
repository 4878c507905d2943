#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <qcoro/qcorotask.h>

// One top-level window as the desktop lists it.
struct ScreenWindow
{
    quint64 id = 0;
    // The owning application (other-platform identifier, see Workspace); absent when unknown.
    std::optional<QString> bundleIdentifier;
    // Absent when the window has no title; it may be empty.
    std::optional<QString> title;
    // Shown on screen now (mapped, not minimized).
    bool onScreen = false;
    bool operator==(const ScreenWindow&) const = default;
};

// What is on the screen: the desktop's windows and their titles, for the context of a dictation.
class ScreenContext
{
public:
    static ScreenContext& shared();
    virtual ~ScreenContext() = default;

    // Whether the desktop lets this process see other applications' windows.
    virtual bool hasAccess() = 0;
    // Every top-level window, front to back; absent when the desktop cannot list them.
    virtual QCoro::Task<std::optional<QList<ScreenWindow>>> shareableWindows() = 0;
    // The title of one window; absent when the window has none or is gone.
    virtual std::optional<QString> windowTitle(quint64 windowId) = 0;
};
