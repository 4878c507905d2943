#pragma once

#include "platform/ScreenProvider.h"

#include <QObject>
#include <QPoint>
#include <optional>

// The display both recording overlays use during one take: the one under the pointer at the take's
// first overlay show, kept until the overlays are hidden, so an overlay does not jump to another
// display when the pointer wanders there mid-take. The overlay controller owns the one instance.
//
// The display is held by value and found again by name: a QScreen* would dangle once its display is
// disconnected. A take whose locked display is disconnected moves to the display under the pointer.
// Main thread only.
class RecorderScreenLock : public QObject
{
    Q_OBJECT
public:
    explicit RecorderScreenLock(ScreenProvider& screens, QObject* parent = nullptr);

    // The locked display, or none when no display is chosen for the current take.
    const std::optional<ScreenInfo>& lockedScreen() const { return m_lockedScreen; }

    // The locked display as it is now connected; when nothing is locked (or the locked display is
    // gone), the display under the pointer, which is then locked. When no display can be found,
    // nothing is locked and none is returned, so the next call tries again.
    std::optional<ScreenInfo> resolveScreen();
    // Drops the choice, so the next take follows the pointer again.
    void release();

    // Where an overlay window made now is placed: the locked display, else the one under the
    // pointer; it locks nothing.
    std::optional<ScreenInfo> screenForNewWindow() const;

    // The first display of `screens` containing `point`; when none does, the nearest one; for an
    // empty list, the primary display (which may be none too).
    std::optional<ScreenInfo> screenContaining(const QList<ScreenInfo>& screens, QPoint point) const;
    // The display whose geometry lies closest to `point`; equal distances keep the one listed first.
    static std::optional<ScreenInfo> nearestScreen(const QList<ScreenInfo>& screens, QPoint point);
    // Whether the pointer at `point` is on `rect`: the left and top edges belong to it, the right and
    // bottom edges (x + width, y + height) do not, so on two touching displays a point belongs to one.
    static bool containsPointer(const QRect& rect, QPoint point);

private:
    ScreenProvider& m_screens;
    std::optional<ScreenInfo> m_lockedScreen;
};
