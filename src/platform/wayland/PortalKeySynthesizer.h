#pragma once

#include "platform/KeySynthesizer.h"

#include <QObject>
#include <atomic>

class PortalRemoteDesktop;

// Wayland backend: keys go through the RemoteDesktop portal's keyboard as keysyms. A Wayland client
// cannot learn which window has the focus, so every other application's window counts as one
// target; what this backend can tell is whether one of our own windows has it. Characters are never
// typed one by one (keysyms depend on the compositor's keyboard layout): text goes by the clipboard.
class PortalKeySynthesizer final : public QObject, public KeySynthesizer
{
    Q_OBJECT
public:
    // The one target this backend knows: whatever window outside this process has the focus.
    static constexpr quint64 focusedSurface = 1;

    explicit PortalKeySynthesizer(PortalRemoteDesktop& session, QObject* parent = nullptr);

    FocusedWindow focusedWindow() override;
    KeyDelivery typeText(const QString& text, quint64 targetWindow, qsizetype* sentLength = nullptr) override;
    KeyDelivery pressKey(quint32 virtualKey, quint64 flags, quint64 targetWindow) override;
    bool typesCharacters() const override { return false; }

    // Follows whether one of our windows is active; the application object calls it on the main thread.
    void setOwnWindowActive(bool active) { m_ownWindowActive = active; }

private:
    PortalRemoteDesktop& m_session;
    std::atomic<bool> m_ownWindowActive { false };
};
