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
// Linux asks for neither: the microphone is denied while the sound server lists no input device (so a
// press says there is nothing to record from) and authorized otherwise, screen capture is permitted
// wherever an X11 display lets us list windows, and there are no privacy panes to open.
class SystemPermissions
{
public:
    static SystemPermissions& shared();
    virtual ~SystemPermissions() = default;

    // May block briefly on the sound server; one that does not answer is not waited for again soon.
    virtual MicrophoneAuthorization microphoneAuthorization() = 0;
    // Asks the user; the answer may arrive on any thread.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> completion) = 0;

    virtual bool screenCapturePreflight() = 0;
    // False where nothing the user does in this session could allow screen capture (Linux: no X11
    // display to list windows from), so no view offers to grant it.
    virtual bool screenCaptureAvailable() = 0;
    // Asks for the window list, which raises the desktop's screen-capture prompt where it has one.
    virtual QCoro::Task<> requestScreenCaptureAccess() = 0;

    // False when the pane has no counterpart on this desktop (the caller then skips it).
    virtual bool openSettingsPane(const QUrl& url) = 0;
};
