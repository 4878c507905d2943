#pragma once

#include "platform/EventTap.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWindow>
#include <functional>
#include <optional>

class QKeyEvent;

// Watches the keys Qt delivers to one of this program's windows and hands them on as the event tap's
// events (key codes and modifier flags; a modifier key's press or release is a flags change), so the
// shortcut rules read local keys exactly as they read the session's. Every event still reaches the
// window unchanged.
class LocalKeyMonitor : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<void(const EventTapEvent&)>;

    explicit LocalKeyMonitor(Callback callback, QObject* parent = nullptr);
    ~LocalKeyMonitor() override;

    // Starts watching `window`, and stops watching any other; false without a window.
    bool install(QWindow* window);
    void remove();
    bool isInstalled() const { return !m_window.isNull(); }
    QWindow* window() const { return m_window; }

    // The tap's event for one key press or release, following the modifiers held; nothing for a held
    // modifier's repeat.
    std::optional<EventTapEvent> translate(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Callback m_callback;
    QPointer<QWindow> m_window;
    // The modifier keys down, by key code: the two Shift keys are told apart.
    QSet<quint32> m_heldModifiers;
};
