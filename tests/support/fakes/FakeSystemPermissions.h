#pragma once

#include "platform/SystemPermissions.h"

#include <QList>

// Recording fake with scripted answers.
class FakeSystemPermissions final : public SystemPermissions
{
public:
    MicrophoneAuthorization microphoneAuthorization() override { return microphone; }
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override
    {
        ++microphoneRequestCount;
        pendingMicrophoneCompletion = std::move(completion);
    }
    bool screenCapturePreflight() override
    {
        ++preflightCount;
        return screenCapture;
    }
    bool screenCaptureAvailable() override { return screenCaptureCanExist; }
    QCoro::Task<> requestScreenCaptureAccess() override
    {
        ++screenCaptureRequestCount;
        co_return;
    }
    bool openSettingsPane(const QUrl& url) override
    {
        openedPanes.append(url);
        return true;
    }

    MicrophoneAuthorization microphone = MicrophoneAuthorization::authorized;
    bool screenCapture = true;
    // False: a session where screen capture cannot be had at all (no X11 display).
    bool screenCaptureCanExist = true;
    int microphoneRequestCount = 0;
    // The request's completion, for the test to answer (from any thread).
    std::function<void(bool)> pendingMicrophoneCompletion;
    int preflightCount = 0;
    int screenCaptureRequestCount = 0;
    QList<QUrl> openedPanes;
};
