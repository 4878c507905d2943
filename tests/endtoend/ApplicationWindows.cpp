/*
 * Asks an X server about a process's windows and pixels, and sends it mouse clicks. The three
 * window queries share one walk over the root window's children, which keeps viewable windows
 * carrying the wanted process id and leaves the choice of kind to a predicate. Each call opens and
 * closes its own connection, so no state is kept between calls. A display that cannot be opened
 * yields an empty result, or no click.
 */
#include "ApplicationWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <iterator>

namespace {

// The viewable top-level windows of the process `pid` that `accept` takes, bottom of the stack first.
template <typename Accept> QList<QRect> mappedWindowsOf(const QByteArray& displayName, qint64 pid, Accept accept)
{
    Display* display = XOpenDisplay(displayName.constData());
    if (!display)
        return {};
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    QList<QRect> found;
    // XQueryTree lists the root's direct children bottom to top, and `found` keeps that order, so
    // callers may take the last entry as the topmost. Positions are relative to the root, hence
    // screen coordinates.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable
                || !accept(display, children[i], attributes))
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* value = nullptr;
            if (XGetWindowProperty(
                    display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &value)
                    == Success
                && value) {
                // Xlib hands out format 32 items as C longs, eight bytes each on 64-bit Linux, so
                // the value is read as unsigned long, not as a 32-bit integer.
                if (format == 32 && items == 1 && static_cast<qint64>(*reinterpret_cast<unsigned long*>(value)) == pid)
                    found.append(QRect(attributes.x, attributes.y, attributes.width, attributes.height));
                XFree(value);
            }
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

} // namespace

bool hasMappedWindowOf(const QByteArray& displayName, qint64 pid)
{
    return !mappedWindowsOf(displayName, pid, [](Display*, Window, const XWindowAttributes&) {
        return true;
    }).isEmpty();
}

QList<QRect> mappedMenusOf(const QByteArray& displayName, qint64 pid)
{
    return mappedWindowsOf(displayName, pid, [](Display* display, Window window, const XWindowAttributes& attributes) {
        if (!attributes.override_redirect)
            return false;
        const Atom typeAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
        // Qt types its menus as normal windows on X11; the overlays are utility windows.
        const Atom otherTypes[] = { XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False),
            XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLTIP", False) };
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* value = nullptr;
        // A window without the type property stays a menu; a single utility or tooltip entry among
        // its types rules it out.
        bool menu = true;
        if (XGetWindowProperty(display, window, typeAtom, 0, 16, False, XA_ATOM, &type, &format, &items, &after, &value)
                == Success
            && value) {
            const auto* types = reinterpret_cast<const Atom*>(value);
            for (unsigned long i = 0; i < items && format == 32; ++i)
                menu
                    = menu && std::find(std::begin(otherTypes), std::end(otherTypes), types[i]) == std::end(otherTypes);
            XFree(value);
        }
        return menu;
    });
}

QList<QRect> mappedManagedWindowsOf(const QByteArray& displayName, qint64 pid)
{
    return mappedWindowsOf(displayName, pid,
        [](Display*, Window, const XWindowAttributes& attributes) { return !attributes.override_redirect; });
}

QImage screenArea(const QByteArray& displayName, QRect area)
{
    Display* display = XOpenDisplay(displayName.constData());
    if (!display)
        return {};
    QImage image;
    const QRect screen(
        0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)));
    // XGetImage fails on a rectangle reaching off the screen, so the area is clipped first: x -10
    // with width 100 becomes x 0 with width 90. The image then has the clipped size, and its pixel
    // (0, 0) is the clipped corner.
    area &= screen;
    XImage* pixels = area.isEmpty() ? nullptr
                                    : XGetImage(display, DefaultRootWindow(display), area.x(), area.y(), area.width(),
                                        area.height(), AllPlanes, ZPixmap);
    // The test's screens are true colour, eight bits a channel.
    if (pixels && pixels->red_mask == 0xff0000 && pixels->green_mask == 0xff00 && pixels->blue_mask == 0xff) {
        image = QImage(area.size(), QImage::Format_RGB32);
        for (int y = 0; y < area.height(); ++y) {
            // With these masks a pixel is already laid out as QRgb and lacks only the alpha:
            // 0xff3b30 becomes 0xffff3b30.
            for (int x = 0; x < area.width(); ++x)
                image.setPixel(x, y, 0xff000000 | static_cast<QRgb>(XGetPixel(pixels, x, y)));
        }
    }
    if (pixels)
        XDestroyImage(pixels);
    XCloseDisplay(display);
    return image;
}

void clickAt(const QByteArray& displayName, QPoint position)
{
    Display* display = XOpenDisplay(displayName.constData());
    if (!display)
        return;
    // The pointer moves first because button events carry no position; -1 keeps the screen the
    // pointer is on.
    XTestFakeMotionEvent(display, -1, position.x(), position.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    // Returns once the server has processed all three events; the clicked program may react later,
    // so callers wait for the effect.
    XSync(display, False);
    XCloseDisplay(display);
}
