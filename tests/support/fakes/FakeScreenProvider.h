#pragma once

#include "platform/ScreenProvider.h"

// Displays and a pointer that a test arranges; removeScreen() plays a display being disconnected.
class FakeScreenProvider : public ScreenProvider
{
public:
    QList<ScreenInfo> displays;
    // The primary display; when unset, the first of `displays` as on X11 (none when there is none).
    std::optional<ScreenInfo> primary;
    QPoint pointer;

    QList<ScreenInfo> screens() const override { return displays; }
    std::optional<ScreenInfo> primaryScreen() const override
    {
        if (primary)
            return primary;
        if (displays.isEmpty())
            return std::nullopt;
        return displays.first();
    }
    QPoint pointerPosition() const override { return pointer; }

    void removeScreen(const QString& name)
    {
        displays.removeIf([&name](const ScreenInfo& screen) { return screen.name == name; });
        if (primary && primary->name == name)
            primary.reset();
        emit screenRemoved(name);
    }

    // A display whose free area is the whole display unless given.
    static ScreenInfo screen(const QString& name, const QRect& geometry, const QRect& available = {})
    {
        return { name, geometry, available.isNull() ? geometry : available };
    }
};
