#include "platform/x11/X11SystemPermissions.h"

#include "platform/x11/X11Accessibility.h"

X11SystemPermissions::X11SystemPermissions(std::unique_ptr<AudioDevices> devices)
    : m_devices(std::move(devices))
{ }

MicrophoneAuthorization X11SystemPermissions::microphoneAuthorization()
{
    const std::lock_guard lock(m_devicesMutex);
    if (!m_quietUntil.hasExpired())
        return MicrophoneAuthorization::authorized;
    if (!m_devices)
        m_devices = AudioDevices::create();
    // The monitors of outputs are no input: a server with only those has nothing to record from.
    const std::optional<QList<AudioInputDeviceInfo>> inputs = m_devices->inputDevices();
    if (!inputs) {
        // Nothing is known of the microphone: the press goes on to the capture, which tells the user
        // that the sound server cannot be reached, and connects again on the next press.
        m_quietUntil.setRemainingTime(kUnansweredQuietMs);
        return MicrophoneAuthorization::authorized;
    }
    return inputs->isEmpty() ? MicrophoneAuthorization::denied : MicrophoneAuthorization::authorized;
}

void X11SystemPermissions::requestMicrophoneAccess(std::function<void(bool granted)> completion)
{
    completion(microphoneAuthorization() == MicrophoneAuthorization::authorized);
}

bool X11SystemPermissions::screenCaptureAvailable()
{
    // Window titles come from the X11 window list; a Wayland-only session offers none.
    // Asked of the display itself: on a Wayland session the shared trust is the portal's.
    static X11Accessibility display;
    return display.checkTrust() != AccessibilityTrust::noDisplay;
}

QCoro::Task<> X11SystemPermissions::requestScreenCaptureAccess()
{
    // X11 shows no prompt: the window list is readable by every client.
    co_return;
}
