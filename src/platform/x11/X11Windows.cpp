/*
 * Turns the properties of an X11 window into a title and an application identity. readProperty()
 * makes the raw request, copies the reply into a Property and frees Xlib's buffer; readText() and
 * title() decode UTF-8 on top of it, and title() falls back to legacyName() for WM_NAME.
 * application() gathers identifiers from several properties and from /proc, then has Workspace
 * derive both the bundle identifier and the paste shortcut from that one list. No error trap is
 * made here, so an X error about a window that has vanished goes to the handler in force at the
 * call.
 */
#include "platform/x11/X11Windows.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QSysInfo>

// Xlib's macros (None, Bool, Status...) clash with Qt names, so it comes after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace X11Windows {

namespace {

QString executableName(qint64 pid)
{
    // The link of another user's process usually cannot be read, which leaves the target empty;
    // comm is then the fallback. The kernel cuts comm to 15 characters and ends it with a newline,
    // hence the trim.
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromUtf8(comm.readAll()).trimmed();
    return {};
}

QByteArray withoutTrailingNuls(QByteArray bytes)
{
    // Some clients count the terminating NUL in the property's length: "abc\0" becomes "abc",
    // while NULs inside the text stay.
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return bytes;
}

// WM_NAME in whichever encoding the client chose (Latin-1, UTF-8 or compound text).
std::optional<QString> legacyName(Display* display, Window window)
{
    XTextProperty text {};
    if (!XGetTextProperty(display, window, &text, XA_WM_NAME))
        return std::nullopt;
    std::optional<QString> name;
    const QByteArray bytes = withoutTrailingNuls(
        QByteArray(reinterpret_cast<const char*>(text.value), static_cast<qsizetype>(text.value ? text.nitems : 0)));
    // The name stays nullopt here, but control still reaches the XFree below.
    if (text.format != 8) {
        // Not text at all.
    } else if (bytes.isEmpty()) {
        name = QString();
    } else if (text.encoding == XA_STRING) {
        name = QString::fromLatin1(bytes);
    } else if (text.encoding == XInternAtom(display, "UTF8_STRING", False)) {
        name = QString::fromUtf8(bytes);
    } else {
        char** list = nullptr;
        int count = 0;
        // A positive result counts characters that could not be converted, and that text is still
        // used; only negative results are errors. The strings of the list are joined without a
        // separator.
        if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list) {
            QString joined;
            for (int i = 0; i < count; ++i)
                joined += QString::fromUtf8(list[i]);
            name = joined;
            XFreeStringList(list);
        }
    }
    if (text.value)
        XFree(text.value);
    return name;
}

} // namespace

std::optional<Property> readProperty(
    Display* display, unsigned long window, unsigned long property, unsigned long type, long maxItems)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units whatever the format: a maxItems of 256 reads up to
    // 1024 bytes of text, and anything beyond that is left out.
    const int status = XGetWindowProperty(display, window, property, 0, maxItems, False,
        type == 0 ? AnyPropertyType : type, &actualType, &format, &count, &remaining, &data);
    // A property of another type comes back with its type but no data.
    if (status != Success || actualType == 0 || (type != 0 && actualType != type) || !data) {
        // Xlib may allocate a buffer even when the type does not match, so it is freed on this
        // path too.
        if (data)
            XFree(data);
        return std::nullopt;
    }
    Property p;
    p.format = format;
    if (format == 8) {
        p.bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
    } else {
        // Xlib hands 32-bit items over as longs, which take 8 bytes each on 64-bit Linux, so they
        // must not be read as 32-bit integers.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        p.items.assign(values, values + count);
    }
    XFree(data);
    return p;
}

std::optional<QString> readText(Display* display, unsigned long window, unsigned long property, unsigned long type)
{
    const auto p = readProperty(display, window, property, type);
    if (!p || p->format != 8)
        return std::nullopt;
    // Empty text counts as absent here, whereas title() returns an empty string for it.
    const QByteArray bytes = withoutTrailingNuls(p->bytes);
    if (bytes.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

std::optional<QString> title(Display* display, unsigned long window)
{
    const auto netName = readProperty(
        display, window, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False));
    // A _NET_WM_NAME that is set but empty is the answer; WM_NAME is asked only when it is
    // missing, of another type or not 8-bit.
    if (netName && netName->format == 8)
        return QString::fromUtf8(withoutTrailingNuls(netName->bytes));
    return legacyName(display, window);
}

RunningApplication application(Display* display, unsigned long window)
{
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    RunningApplication app;
    QStringList ids;
    if (auto id = readText(display, window, XInternAtom(display, "_GTK_APPLICATION_ID", False), utf8String))
        ids << *id;
    if (auto file = readText(display, window, XInternAtom(display, "_KDE_NET_WM_DESKTOP_FILE", False), utf8String))
        ids << *file;

    XClassHint hint { nullptr, nullptr };
    QString resourceClass;
    if (XGetClassHint(display, window, &hint)) {
        resourceClass = QString::fromLocal8Bit(hint.res_class);
        ids << resourceClass << QString::fromLocal8Bit(hint.res_name);
        XFree(hint.res_name);
        XFree(hint.res_class);
    }

    const auto pid = readProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL);
    if (pid && pid->format == 32 && !pid->items.empty())
        app.processIdentifier = static_cast<qint64>(pid->items[0]);

    // A process id names a local process only when the window says it runs on this machine.
    const auto machine = readText(display, window, XA_WM_CLIENT_MACHINE, 0);
    // A window that names no machine counts as local. With process id 4242 on another host,
    // processIdentifier stays 4242 but the executable stays empty, since /proc/4242 here would
    // describe an unrelated process.
    const bool local = !machine || *machine == QSysInfo::machineHostName();
    const QString executable = app.processIdentifier > 0 && local ? executableName(app.processIdentifier) : QString();
    ids << executable;

    app.bundleIdentifier = Workspace::bundleIdentifierFor(ids);
    app.pasteShortcut = Workspace::pasteShortcutFor(ids);
    app.localizedName = !resourceClass.isEmpty() ? resourceClass : executable;
    return app;
}

} // namespace X11Windows
