#include "platform/x11/X11Workspace.h"

#include "platform/x11/X11Support.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QSysInfo>

// Xlib's macros (None, Bool, Status...) clash with Qt names, so it comes after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct Property
{
    int format = 0;
    unsigned long count = 0;
    QByteArray bytes; // format 8
    std::vector<unsigned long> items; // formats 16 and 32 (Xlib hands them over as longs)
};

std::optional<Property> readProperty(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(
        display, window, property, 0, 1024, False, type, &actualType, &format, &count, &remaining, &data);
    if (status != Success || actualType == 0 || !data) {
        if (data)
            XFree(data);
        return std::nullopt;
    }
    Property p;
    p.format = format;
    p.count = count;
    if (format == 8) {
        p.bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
    } else {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        p.items.assign(values, values + count);
    }
    XFree(data);
    return p;
}

std::optional<QString> readText(Display* display, Window window, Atom property, Atom type)
{
    const auto p = readProperty(display, window, property, type);
    if (!p || p->format != 8)
        return std::nullopt;
    // Properties may carry a trailing NUL.
    QByteArray bytes = p->bytes;
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    if (bytes.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

QString executableName(qint64 pid)
{
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromUtf8(comm.readAll()).trimmed();
    return {};
}

} // namespace

struct X11Workspace::Private
{
    Display* display = nullptr;
    Window root = 0;
    Atom netActiveWindow = 0;
    Atom netWmPid = 0;
    Atom gtkApplicationId = 0;
    Atom kdeDesktopFile = 0;
    Atom utf8String = 0;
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
    d->netWmPid = XInternAtom(d->display, "_NET_WM_PID", False);
    d->gtkApplicationId = XInternAtom(d->display, "_GTK_APPLICATION_ID", False);
    d->kdeDesktopFile = XInternAtom(d->display, "_KDE_NET_WM_DESKTOP_FILE", False);
    d->utf8String = XInternAtom(d->display, "UTF8_STRING", False);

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
        const auto active = readProperty(d->display, d->root, d->netActiveWindow, XA_WINDOW);
        const Window window = active && active->format == 32 && !active->items.empty() ? active->items[0] : 0;
        if (window != 0) {
            RunningApplication app;
            QStringList ids;
            if (auto id = readText(d->display, window, d->gtkApplicationId, d->utf8String))
                ids << *id;
            if (auto file = readText(d->display, window, d->kdeDesktopFile, d->utf8String))
                ids << *file;

            XClassHint hint { nullptr, nullptr };
            QString resourceClass;
            if (XGetClassHint(d->display, window, &hint)) {
                resourceClass = QString::fromLocal8Bit(hint.res_class);
                ids << resourceClass << QString::fromLocal8Bit(hint.res_name);
                XFree(hint.res_name);
                XFree(hint.res_class);
            }

            const auto pid = readProperty(d->display, window, d->netWmPid, XA_CARDINAL);
            if (pid && pid->format == 32 && !pid->items.empty())
                app.processIdentifier = static_cast<qint64>(pid->items[0]);

            // A process id names a local process only when the window says it runs on this machine.
            const auto machine = readText(d->display, window, XA_WM_CLIENT_MACHINE, AnyPropertyType);
            const bool local = !machine || *machine == QSysInfo::machineHostName();
            const QString executable
                = app.processIdentifier > 0 && local ? executableName(app.processIdentifier) : QString();
            ids << executable;

            if (trap.sync() == 0) {
                app.bundleIdentifier = Workspace::bundleIdentifierFor(ids);
                app.localizedName = !resourceClass.isEmpty() ? resourceClass : executable;
                result = app;
            }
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
