#include "platform/x11/X11ScreenContext.h"

#include "platform/x11/X11Support.h"
#include "platform/x11/X11Windows.h"

#include <algorithm>

// Xlib's macros (None, Bool, Status...) clash with Qt names, so it comes after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Enough for any desktop's window list (the default read stops at 1024).
constexpr long kMaxListedWindows = 1 << 16;

// Absent when no window manager keeps the list.
std::optional<std::vector<Window>> clientList(Display* display, Window root, const char* name)
{
    const auto list
        = X11Windows::readProperty(display, root, XInternAtom(display, name, False), XA_WINDOW, kMaxListedWindows);
    if (!list || list->format != 32)
        return std::nullopt;
    return std::vector<Window>(list->items.begin(), list->items.end());
}

// A window's children bottom to top, as the server stacks them (the root's, without a window manager).
std::vector<Window> childWindows(Display* display, Window parentWindow)
{
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parentWindow, &rootReturn, &parent, &children, &count))
        return {};
    std::vector<Window> windows(children, children + count);
    if (children)
        XFree(children);
    return windows;
}

bool isHidden(Display* display, Window window)
{
    const auto state = X11Windows::readProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM);
    if (!state || state->format != 32)
        return false;
    const Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
    return std::find(state->items.begin(), state->items.end(), hidden) != state->items.end();
}

bool hasClassHint(Display* display, Window window)
{
    XClassHint hint { nullptr, nullptr };
    if (!XGetClassHint(display, window, &hint))
        return false;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return true;
}

// A reparenting window manager's frame holds its client a level or two down.
constexpr int kMaxFrameDepth = 4;

// The client window a top-level window stands for: the window itself or, when it is a window
// manager's frame, the window inside that carries WM_STATE; 0 when there is none.
Window clientInside(Display* display, Window window)
{
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    std::vector<Window> level { window };
    for (int depth = 0; depth <= kMaxFrameDepth && !level.empty(); ++depth) {
        std::vector<Window> below;
        for (const Window candidate : level) {
            if (X11Windows::readProperty(display, candidate, wmState, 0))
                return candidate;
            const std::vector<Window> children = childWindows(display, candidate);
            below.insert(below.end(), children.begin(), children.end());
        }
        level = std::move(below);
    }
    return 0;
}

} // namespace

X11ScreenContext::X11ScreenContext(const QString& displayName)
    : m_displayName(displayName.toLocal8Bit())
{ }

X11ScreenContext::~X11ScreenContext()
{
    X11Support::closeDisplay(m_display);
}

Display* X11ScreenContext::connection()
{
    dropLostConnection();
    if (!m_display)
        m_display = X11Support::openDisplay(m_displayName);
    return m_display;
}

bool X11ScreenContext::dropLostConnection()
{
    if (!m_display || !X11Support::connectionLost(m_display))
        return false;
    X11Support::closeDisplay(m_display);
    m_display = nullptr;
    return true;
}

bool X11ScreenContext::hasAccess()
{
    return connection() != nullptr;
}

QCoro::Task<std::optional<QList<ScreenWindow>>> X11ScreenContext::shareableWindows()
{
    co_return listWindows();
}

std::optional<QList<ScreenWindow>> X11ScreenContext::listWindows()
{
    Display* display = connection();
    if (!display)
        return std::nullopt;
    const Window root = DefaultRootWindow(display);

    // The window manager's lists hold its clients, never their frames. The plain list runs in order of
    // mapping, the newest last: the closest guess at the stacking order there is.
    auto managedWindows = clientList(display, root, "_NET_CLIENT_LIST_STACKING");
    if (!managedWindows)
        managedWindows = clientList(display, root, "_NET_CLIENT_LIST");
    const bool managed = managedWindows.has_value();
    std::vector<Window> windows = managed ? *managedWindows : childWindows(display, root);
    // Every list above runs bottom to top.
    std::reverse(windows.begin(), windows.end());

    QList<ScreenWindow> listed;
    for (const Window window : windows) {
        // A window may vanish while it is read; its BadWindow drops that window alone.
        X11Support::ScopedErrorTrap trap(display);
        XWindowAttributes attributes {};
        if (!XGetWindowAttributes(display, window, &attributes))
            continue;
        if (!managed && (attributes.map_state != IsViewable || !hasClassHint(display, window)))
            continue;
        ScreenWindow entry;
        entry.id = window;
        entry.bundleIdentifier = X11Windows::application(display, window).bundleIdentifier;
        entry.title = X11Windows::title(display, window);
        entry.onScreen = attributes.map_state == IsViewable && !isHidden(display, window);
        if (trap.sync() == 0)
            listed << entry;
    }
    if (dropLostConnection())
        return std::nullopt;
    return listed;
}

std::optional<QString> X11ScreenContext::windowTitle(quint64 windowId)
{
    Display* display = connection();
    if (!display)
        return std::nullopt;
    std::optional<QString> title;
    {
        X11Support::ScopedErrorTrap trap(display);
        title = X11Windows::title(display, static_cast<Window>(windowId));
        // The focus is known by the root's child, which is the frame around the client.
        if (!title) {
            const Window client = clientInside(display, static_cast<Window>(windowId));
            if (client != 0 && client != windowId)
                title = X11Windows::title(display, client);
        }
        if (trap.sync() != 0)
            title.reset();
    }
    if (dropLostConnection())
        return std::nullopt;
    return title;
}
