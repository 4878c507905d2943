#pragma once

#include "platform/AudioDevices.h"
#include "platform/SystemPermissions.h"

#include <QDeadlineTimer>
#include <memory>
#include <mutex>

// An X11 session asks for neither permission. The microphone counts as denied while the sound server
// lists no input device to record from, and as authorized otherwise: also while the server cannot be
// reached or does not answer, which the capture then reports as such at the press. Screen capture
// (the window list) is open to every client of a reachable display. There are no privacy panes to
// open.
class X11SystemPermissions final : public SystemPermissions
{
public:
    // After a question the server left unanswered, it is not asked again for this long: each question
    // would hold its caller, the main thread, until the server's deadline.
    static constexpr int kUnansweredQuietMs = 30000;

    // `devices` null: the desktop's sound server, connected on the first question.
    explicit X11SystemPermissions(std::unique_ptr<AudioDevices> devices = nullptr);

    MicrophoneAuthorization microphoneAuthorization() override;
    // There is nothing to allow: the answer is whether a microphone is there now.
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override;
    bool screenCapturePreflight() override { return screenCaptureAvailable(); }
    // Whether an X11 display (an X11 session or XWayland) answers now.
    bool screenCaptureAvailable() override;
    QCoro::Task<> requestScreenCaptureAccess() override;
    bool openSettingsPane(const QUrl&) override { return false; }

private:
    // The devices are asked from one thread at a time.
    std::mutex m_devicesMutex;
    std::unique_ptr<AudioDevices> m_devices;
    QDeadlineTimer m_quietUntil { 0 };
};
