/*
 * Presses one key with its modifiers through the remote-desktop session. pressKey() checks the
 * session, the target and the keysym before it sends anything, so a refusal at that stage leaves
 * no key behind. The target check rests on one atomic flag, which the constructor seeds and the
 * application's state signal then keeps current.
 */
#include "platform/wayland/PortalKeySynthesizer.h"

#include "platform/wayland/PortalRemoteDesktop.h"
#include "platform/x11/X11EventTap.h"

#include <QGuiApplication>
#include <vector>

namespace {
// The X keysyms of the modifiers, pressed in this order and released in the reverse one.
constexpr int kControlL = 0xffe3;
constexpr int kShiftL = 0xffe1;
constexpr int kAltL = 0xffe9;
constexpr int kSuperL = 0xffeb;

std::vector<int> modifierKeysyms(quint64 flags)
{
    std::vector<int> keysyms;
    if (flags & EventFlags::control)
        keysyms.push_back(kControlL);
    if (flags & EventFlags::shift)
        keysyms.push_back(kShiftL);
    if (flags & EventFlags::option)
        keysyms.push_back(kAltL);
    if (flags & EventFlags::command)
        keysyms.push_back(kSuperL);
    return keysyms;
}
} // namespace

PortalKeySynthesizer::PortalKeySynthesizer(PortalRemoteDesktop& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The signal reports only later changes, so the present state is read here first.
        m_ownWindowActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
        connect(application, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { setOwnWindowActive(state == Qt::ApplicationActive); });
    }
}

FocusedWindow PortalKeySynthesizer::focusedWindow()
{
    return { focusedSurface, m_ownWindowActive.load() };
}

KeyDelivery PortalKeySynthesizer::typeText(const QString&, quint64, qsizetype* sentLength)
{
    if (sentLength)
        *sentLength = 0;
    return KeyDelivery::unavailable;
}

// A targetWindow of 0 skips the focus check: the key then goes to whichever window has the focus,
// even one of ours.
KeyDelivery PortalKeySynthesizer::pressKey(quint32 virtualKey, quint64 flags, quint64 targetWindow)
{
    if (!m_session.isActive())
        return KeyDelivery::unavailable;
    // Never into our own windows: the user came back to us since the text was asked for.
    if (targetWindow != 0 && (targetWindow != focusedSurface || m_ownWindowActive))
        return KeyDelivery::targetLost;
    const unsigned long keysym = X11KeyTranslation::keysymForVirtualKey(virtualKey);
    if (keysym == 0)
        return KeyDelivery::unavailable;

    const std::vector<int> modifiers = modifierKeysyms(flags);
    // Counts the presses that went through, so that only those are undone: if Control goes down
    // and Shift fails, held is 1, the key is skipped and Control alone is released.
    std::size_t held = 0;
    bool sent = true;
    while (sent && held < modifiers.size()) {
        sent = m_session.sendKeysym(modifiers[held], true);
        if (sent)
            ++held;
    }
    if (sent)
        sent = m_session.sendKeysym(int(keysym), true) && m_session.sendKeysym(int(keysym), false);
    // Whatever happened, no modifier stays held down in the user's session.
    while (held > 0)
        m_session.sendKeysym(modifiers[--held], false);
    // A modifier release that fails does not change the result.
    return sent ? KeyDelivery::sent : KeyDelivery::unavailable;
}
