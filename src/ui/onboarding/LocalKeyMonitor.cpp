/*
 * Translates the key events of one window into EventTapEvent values and passes them to a callback,
 * while the window still receives the originals. Ordinary keys become key down or key up; modifier
 * keys become a flags change carrying the state after the change. That state rests on the set of
 * held modifier keys, which is filled and emptied by translate and cleared when the window loses
 * focus or the monitor is removed.
 */
#include "ui/onboarding/LocalKeyMonitor.h"

#include <QKeyEvent>
#include <QWindow>

namespace {
quint64 flagsOf(Qt::KeyboardModifiers modifiers)
{
    quint64 flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= EventFlags::shift;
    if (modifiers & Qt::ControlModifier)
        flags |= EventFlags::control;
    if (modifiers & Qt::AltModifier)
        flags |= EventFlags::option;
    // Qt names the Super key Meta on X11 and Wayland.
    if (modifiers & Qt::MetaModifier)
        flags |= EventFlags::command;
    return flags;
}
} // namespace

LocalKeyMonitor::LocalKeyMonitor(Callback callback, QObject* parent)
    : QObject(parent)
    , m_callback(std::move(callback))
{ }

LocalKeyMonitor::~LocalKeyMonitor()
{
    remove();
}

// Watches one window at a time. The same window again changes nothing and keeps the held keys;
// another window replaces it, and null just ends the watching and returns false.
bool LocalKeyMonitor::install(QWindow* window)
{
    if (window == m_window)
        return window != nullptr;
    remove();
    if (!window)
        return false;
    m_window = window;
    window->installEventFilter(this);
    return true;
}

void LocalKeyMonitor::remove()
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window.clear();
    m_heldModifiers.clear();
}

std::optional<EventTapEvent> LocalKeyMonitor::translate(const QKeyEvent& event)
{
    const bool pressed = event.type() == QEvent::KeyPress;
    EventTapEvent result;
    result.keyCode = EventTap::virtualKeyForKeyEvent(event.nativeScanCode(), event.nativeVirtualKey());
    const quint64 own = VirtualKey::modifierFlag(result.keyCode);
    // A zero flag marks an ordinary key, which does not touch the held set.
    if (own == 0) {
        result.type = pressed ? EventTapEventType::keyDown : EventTapEventType::keyUp;
        result.flags = flagsOf(event.modifiers());
        result.isAutoRepeat = event.isAutoRepeat();
        return result;
    }
    // Whether Qt counts a modifier's own key in its state differs by platform: the held keys decide.
    if (pressed && m_heldModifiers.contains(result.keyCode))
        return std::nullopt;
    if (pressed)
        m_heldModifiers.insert(result.keyCode);
    else
        m_heldModifiers.remove(result.keyCode);
    result.type = EventTapEventType::flagsChanged;
    // The key's own bit is dropped from Qt's state and set again only if a held key carries it.
    // With both Shift keys down, letting go of the left one keeps the shift flag because the right
    // one is still in the set; letting go of the right one then clears it.
    result.flags = flagsOf(event.modifiers()) & ~own;
    for (const quint32 held : std::as_const(m_heldModifiers))
        result.flags |= VirtualKey::modifierFlag(held) & own;
    return result;
}

bool LocalKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Translation comes before the callback test, so the held keys stay correct even
            // without a callback.
            if (const auto translated = translate(*static_cast<QKeyEvent*>(event)); translated && m_callback)
                m_callback(*translated);
            break;
        case QEvent::FocusOut:
            // Keys let go in another window never come back here: they count as let go now.
            if (!m_heldModifiers.isEmpty()) {
                // Cleared before the callback runs, and one event with no flags covers all the
                // keys that were held.
                m_heldModifiers.clear();
                if (m_callback)
                    m_callback(EventTapEvent { EventTapEventType::flagsChanged, VirtualKey::unknown, 0 });
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
