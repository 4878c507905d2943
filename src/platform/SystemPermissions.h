#pragma once

#include <QUrl>
#include <functional>
#include <qcoro/qcorotask.h>

enum class MicrophoneAuthorization
{
    notDetermined,
    restricted,
    denied,
    authorized
};

// The desktop's privacy permissions for the microphone and screen capture, and its settings panes.
// Linux asks for neither: the microphone is always authorized, screen capture is permitted wherever
// an X11 display lets us list windows, and there are no privacy panes to open.
class SystemPermissions
{
public:
    static SystemPermissions& shared();
    virtual ~SystemPermissions() = default;

    virtual MicrophoneAuthorization microphoneAuthorization() = 0;
    // Asks the user; the answer may arrive on any thread.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> completion) = 0;

    virtual bool screenCapturePreflight() = 0;
    // Asks for the window list, which raises the desktop's screen-capture prompt where it has one.
    virtual QCoro::Task<> requestScreenCaptureAccess() = 0;

    // False when the pane has no counterpart on this desktop (the caller then skips it).
    virtual bool openSettingsPane(const QUrl& url) = 0;
};

class LinuxSystemPermissions final : public SystemPermissions
{
public:
    MicrophoneAuthorization microphoneAuthorization() override { return MicrophoneAuthorization::authorized; }
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override { completion(true); }
    bool screenCapturePreflight() override;
    QCoro::Task<> requestScreenCaptureAccess() override;
    bool openSettingsPane(const QUrl&) override { return false; }
};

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
    int microphoneRequestCount = 0;
    // The request's completion, for the test to answer (from any thread).
    std::function<void(bool)> pendingMicrophoneCompletion;
    int preflightCount = 0;
    int screenCaptureRequestCount = 0;
    QList<QUrl> openedPanes;
};
