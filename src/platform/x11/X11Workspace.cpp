#include "platform/x11/X11Workspace.h"

#include "platform/x11/X11Support.h"
#include "platform/x11/X11Windows.h"

#include <QSocketNotifier>

// Xlib's macros (None, Bool, Status...) clash with Qt names, so it comes after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The window holding the keyboard focus, or the nearest window above it that names its application
// (WM_CLASS); 0 when the focus is on no window.
Window focusedApplicationWindow(Display* display)
{
    constexpr int maxDepth = 64;
    Window window = 0;
    int revert = 0;
    XGetInputFocus(display, &window, &revert);
    for (int depth = 0; depth < maxDepth && window != None && window != PointerRoot; ++depth) {
        XClassHint hint { nullptr, nullptr };
        if (XGetClassHint(display, window, &hint)) {
            XFree(hint.res_name);
            XFree(hint.res_class);
            return window;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == None)
            return 0;
        window = parent;
    }
    return 0;
}

} // namespace

struct X11Workspace::Private
{
    Display* display = nullptr;
    Window root = 0;
    Atom netActiveWindow = 0;
    QSocketNotifier* notifier = nullptr;
    std::optional<RunningApplication> lastActive;
};

X11Workspace::X11Workspace(const QString& displayName, QObject* parent)
    : Workspace(parent)
    , d(std::make_unique<Private>())
{
    d->display = X11Support::openDisplay(displayName.toLocal8Bit());
    if (!d->display)
        return;
    d->root = DefaultRootWindow(d->display);
    d->netActiveWindow = XInternAtom(d->display, "_NET_ACTIVE_WINDOW", False);

    XSelectInput(d->display, d->root, PropertyChangeMask);
    XFlush(d->display);
    d->notifier = new QSocketNotifier(ConnectionNumber(d->display), QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, &X11Workspace::processEvents);
    // Only a change to another application is an activation.
    d->lastActive = frontmostApplication();
}

X11Workspace::~X11Workspace()
{
    if (d->display) {
        delete d->notifier;
        X11Support::closeDisplay(d->display);
    }
}

bool X11Workspace::isConnected() const
{
    return d->display && !X11Support::connectionLost(d->display);
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const
{
    if (!isConnected())
        return std::nullopt;

    std::optional<RunningApplication> result;
    {
        // The window in front can vanish between two requests; its BadWindow must not end the process.
        X11Support::ScopedErrorTrap trap(d->display);
        const auto active = X11Windows::readProperty(d->display, d->root, d->netActiveWindow, XA_WINDOW);
        Window window = active && active->format == 32 && !active->items.empty() ? active->items[0] : 0;
        // Without a window manager that names the active window, the keys this program sends go to
        // the focus: its application decides how text is pasted there.
        if (window == 0)
            window = focusedApplicationWindow(d->display);
        if (window != 0) {
            const RunningApplication app = X11Windows::application(d->display, window);
            if (trap.sync() == 0)
                result = app;
        }
    }
    // Replies read above may have pulled events into Xlib's queue without waking the socket notifier.
    scheduleQueuedEvents();
    return result;
}

void X11Workspace::scheduleQueuedEvents() const
{
    if (isConnected() && XEventsQueued(d->display, QueuedAlready) > 0) {
        auto* self = const_cast<X11Workspace*>(this);
        QMetaObject::invokeMethod(
            self, [self] { self->processEvents(); }, Qt::QueuedConnection);
    }
}

void X11Workspace::processEvents()
{
    bool activeWindowChanged = false;
    while (XPending(d->display) > 0) {
        XEvent event;
        XNextEvent(d->display, &event);
        if (event.type == PropertyNotify && event.xproperty.window == d->root
            && event.xproperty.atom == d->netActiveWindow)
            activeWindowChanged = true;
    }
    // A lost server leaves the socket readable for good.
    if (X11Support::connectionLost(d->display)) {
        d->notifier->setEnabled(false);
        return;
    }
    if (!activeWindowChanged)
        return;
    const auto app = frontmostApplication();
    const bool sameApplication = app && d->lastActive && app->processIdentifier == d->lastActive->processIdentifier
        && app->bundleIdentifier == d->lastActive->bundleIdentifier;
    d->lastActive = app;
    if (app && !sameApplication)
        emit applicationActivated(*app);
}
