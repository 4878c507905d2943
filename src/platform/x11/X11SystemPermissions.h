#pragma once

#include "platform/SystemPermissions.h"

// An X11 session asks for neither permission: the microphone is always authorized, and screen capture
// (the window list) is open to every client of a reachable display. There are no privacy panes to open.
class X11SystemPermissions final : public SystemPermissions
{
public:
    MicrophoneAuthorization microphoneAuthorization() override { return MicrophoneAuthorization::authorized; }
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override { completion(true); }
    bool screenCapturePreflight() override;
    QCoro::Task<> requestScreenCaptureAccess() override;
    bool openSettingsPane(const QUrl&) override { return false; }
};
