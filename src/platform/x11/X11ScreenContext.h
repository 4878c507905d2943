#pragma once

#include "platform/ScreenContext.h"

#include <QByteArray>
#include <QString>

typedef struct _XDisplay Display;

// ScreenContext on an X11 display. Every client may read other clients' windows, so access is there
// whenever a display answers. Windows come from the window manager's stacking list (front first);
// without a window manager, from the root window's viewable children that name their application.
class X11ScreenContext final : public ScreenContext
{
public:
    // An empty name means $DISPLAY.
    explicit X11ScreenContext(const QString& displayName = {});
    ~X11ScreenContext() override;
    X11ScreenContext(const X11ScreenContext&) = delete;
    X11ScreenContext& operator=(const X11ScreenContext&) = delete;

    bool hasAccess() override;
    QCoro::Task<std::optional<QList<ScreenWindow>>> shareableWindows() override;
    std::optional<QString> windowTitle(quint64 windowId) override;

private:
    // The connection, opened on first use and again after the server went away; nullptr without one.
    Display* connection();
    // Drops a connection whose server went away; true when that happened.
    bool dropLostConnection();
    std::optional<QList<ScreenWindow>> listWindows();

    QByteArray m_displayName;
    Display* m_display = nullptr;
};
