/*
 * Picks the display for the recorder and holds on to it by name. The first resolve locks the
 * display under the pointer, or the nearest one, and later calls return it wherever the pointer
 * has gone, until it is released or the display is removed.
 */
#include "ui/overlays/RecorderScreenResolver.h"

#include <algorithm>

RecorderScreenLock::RecorderScreenLock(ScreenProvider& screens, QObject* parent)
    : QObject(parent)
    , m_screens(screens)
{
    connect(&m_screens, &ScreenProvider::screenRemoved, this, [this](const QString& name) {
        if (m_lockedScreen && m_lockedScreen->name == name)
            m_lockedScreen.reset();
    });
}

std::optional<ScreenInfo> RecorderScreenLock::resolveScreen()
{
    if (m_lockedScreen) {
        // Its current geometry: the display may have changed its mode since it was locked.
        if (std::optional<ScreenInfo> current = m_screens.screenNamed(m_lockedScreen->name)) {
            m_lockedScreen = current;
            return current;
        }
    }
    // Reached without a lock, or when the locked name is no longer found. An empty result locks
    // nothing, so the next call chooses afresh.
    m_lockedScreen = screenContaining(m_screens.screens(), m_screens.pointerPosition());
    return m_lockedScreen;
}

void RecorderScreenLock::release()
{
    m_lockedScreen.reset();
}

// Makes the same choice as resolveScreen() but leaves the lock as it was.
std::optional<ScreenInfo> RecorderScreenLock::screenForNewWindow() const
{
    if (m_lockedScreen) {
        if (std::optional<ScreenInfo> current = m_screens.screenNamed(m_lockedScreen->name))
            return current;
    }
    return screenContaining(m_screens.screens(), m_screens.pointerPosition());
}

std::optional<ScreenInfo> RecorderScreenLock::screenContaining(const QList<ScreenInfo>& screens, QPoint point) const
{
    if (screens.isEmpty())
        return m_screens.primaryScreen();
    for (const ScreenInfo& screen : screens)
        if (containsPointer(screen.geometry, point))
            return screen;
    // The pointer can lie in a gap between displays of unequal size or offset.
    return nearestScreen(screens, point);
}

std::optional<ScreenInfo> RecorderScreenLock::nearestScreen(const QList<ScreenInfo>& screens, QPoint point)
{
    if (screens.isEmpty())
        return std::nullopt;
    if (screens.size() == 1)
        return screens.first();
    // Squared distance to the rectangle, zero along an axis whose span holds the point: for x 0
    // and width 1920, a pointer at x 1930 level with the display gives 10 * 10 + 0 = 100. The
    // 64-bit terms keep the edge sums from overflowing int.
    const auto measure = [point](const QRect& rect) {
        const qint64 dx = std::max(
            { qint64(0), qint64(rect.x()) - point.x(), qint64(point.x()) - (qint64(rect.x()) + rect.width()) });
        const qint64 dy = std::max(
            { qint64(0), qint64(rect.y()) - point.y(), qint64(point.y()) - (qint64(rect.y()) + rect.height()) });
        return dx * dx + dy * dy;
    };
    qsizetype best = 0;
    qint64 bestMeasure = measure(screens.first().geometry);
    for (qsizetype i = 1; i < screens.size(); ++i) {
        const qint64 distance = measure(screens[i].geometry);
        // Strictly less, so at equal distance the display earlier in the list wins.
        if (distance < bestMeasure) {
            best = i;
            bestMeasure = distance;
        }
    }
    return screens[best];
}

bool RecorderScreenLock::containsPointer(const QRect& rect, QPoint point)
{
    // Half-open on both axes: touching displays share an edge, and a pointer on it belongs to the
    // display that starts there.
    return point.x() >= rect.x() && point.x() < qint64(rect.x()) + rect.width() && point.y() >= rect.y()
        && point.y() < qint64(rect.y()) + rect.height();
}
