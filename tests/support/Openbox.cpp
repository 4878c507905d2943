#include "support/Openbox.h"

#include "support/WaitUntil.h"

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
Window windowProperty(Display* display, const char* name)
{
    const Atom property = XInternAtom(display, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window window = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW, &type, &format,
            &count, &after, &data)
            == Success
        && count == 1)
        window = *reinterpret_cast<Window*>(data);
    if (data)
        XFree(data);
    return window;
}
} // namespace

Openbox::Openbox(Display* display)
    : m_display(display)
{
    // A window manager that ran before leaves its announcement and active window on the root window;
    // only the new one's may count.
    for (const char* name : { "_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW" })
        XDeleteProperty(m_display, DefaultRootWindow(m_display), XInternAtom(m_display, name, False));
    XSync(m_display, False);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
}

Openbox::~Openbox()
{
    m_process.terminate();
    if (!m_process.waitForFinished(kEventWaitLimitMs))
        m_process.kill();
}

bool Openbox::waitUntilManaging()
{
    if (!m_process.waitForStarted(kEventWaitLimitMs))
        return false;
    return waitUntil([&] { return windowProperty(m_display, "_NET_SUPPORTING_WM_CHECK") != 0; });
}

unsigned long Openbox::activeWindow() const
{
    return windowProperty(m_display, "_NET_ACTIVE_WINDOW");
}
