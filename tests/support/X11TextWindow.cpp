/*
 * Acts as a small text field on its own X connection. The constructor sets up the window, then
 * hands the connection to a reader thread, which polls it, turns events into text and combination
 * names, and closes it at the end. Callers never touch the connection after that: they leave a
 * request under m_lock and wait until the reader has counted it as done, then copy the result
 * under the same lock. While the window is busy no request is served, so focus(), text() and
 * combinations() block until setBusy(false).
 */
#include "support/X11TextWindow.h"

#include "platform/x11/X11Support.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <chrono>
#include <poll.h>

namespace {

// How long the reader thread sleeps between looks at the connection when nothing arrives.
constexpr int kReaderPollMs = 10;

// The character a keysym stands for; 0 for keys that type none.
char32_t textWindowCodePoint(KeySym keysym)
{
    // Keysyms in these two ranges equal their Latin-1 code points; the control codes between them
    // are left out.
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return char32_t(keysym);
    // Other Unicode characters are the code point plus 0x01000000: 0x01000416 gives 0x0416.
    if (keysym >= 0x01000100 && keysym <= 0x0110ffff)
        return char32_t(keysym - 0x01000000);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return U'0' + char32_t(keysym - XK_KP_0);
    switch (keysym) {
    case XK_KP_Space:
        return U' ';
    case XK_KP_Decimal:
        return U'.';
    case XK_KP_Add:
        return U'+';
    case XK_KP_Subtract:
        return U'-';
    case XK_KP_Multiply:
        return U'*';
    case XK_KP_Divide:
        return U'/';
    case XK_EuroSign:
        return 0x20ac;
    default:
        return 0;
    }
}

} // namespace

X11TextWindow::X11TextWindow(const QByteArray& displayName)
    // Survives the server going away, as the tests stop servers under it.
    : m_display(X11Support::openDisplay(displayName))
{
    if (!m_display)
        return;
    const Window root = DefaultRootWindow(m_display);
    m_window = XCreateSimpleWindow(m_display, root, 0, 0, 300, 100, 0, 0, 0);
    XSelectInput(m_display, m_window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    m_clipboardAtom = XInternAtom(m_display, "CLIPBOARD", False);
    m_utf8Atom = XInternAtom(m_display, "UTF8_STRING", False);
    m_pasteProperty = XInternAtom(m_display, "X11_TEXT_WINDOW_PASTE", False);
    // Loads the keyboard map now, as a client that has handled keys before has it: Xlib drops the
    // map changes that arrive while it loads the map for the first key.
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(m_display, &minKeycode, &maxKeycode);
    KeySym unused = NoSymbol;
    unsigned int unusedModifiers = 0;
    XkbLookupKeySym(m_display, KeyCode(minKeycode), 0, &unusedModifiers, &unused);
    XMapWindow(m_display, m_window);
    // Without a window manager the map is immediate; the focus needs the window viewable.
    XEvent event;
    do
        XWindowEvent(m_display, m_window, StructureNotifyMask, &event);
    while (event.type != MapNotify);
    XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
    XSync(m_display, False);
    // If the server went away during setup, no thread starts and isOpen() stays false.
    if (X11Support::connectionLost(m_display)) {
        X11Support::closeDisplay(m_display);
        m_display = nullptr;
        return;
    }
    // Comes last, since the thread uses the window and atoms set above without further locking.
    m_reader = std::thread([this] { run(); });
}

X11TextWindow::~X11TextWindow()
{
    // Without a thread there is no connection left to close; otherwise run() closes it before the
    // join returns.
    if (!m_reader.joinable())
        return;
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_reader.join();
}

void X11TextWindow::focus()
{
    syncWithReader(true);
}

QString X11TextWindow::text()
{
    syncWithReader(false);
    std::lock_guard lock(m_lock);
    return m_text;
}

QStringList X11TextWindow::combinations()
{
    syncWithReader(false);
    std::lock_guard lock(m_lock);
    return m_combinations;
}

void X11TextWindow::syncWithReader(bool takeFocus)
{
    std::unique_lock lock(m_lock);
    // A window that never opened has nobody to answer, so waiting would never end.
    if (!m_reader.joinable())
        return;
    // The reader holds m_lock from looking at a request until counting it, so the next count
    // covers this one. With m_syncsDone at 4 the ticket is 5, and callers that ask before that
    // pass share it.
    const unsigned long ticket = m_syncsDone + 1;
    m_syncRequested = true;
    // Keeps a focus request another caller has already left for the same pass.
    m_focusRequested = m_focusRequested || takeFocus;
    m_synced.wait(lock, [&] { return m_syncsDone >= ticket; });
}

void X11TextWindow::run()
{
    const int fd = ConnectionNumber(m_display);
    bool lost = false;
    while (true) {
        // Read without the lock, as it is atomic. Stopping is still checked here, so a busy window
        // can be destroyed.
        if (m_busy) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kReaderPollMs));
            std::lock_guard lock(m_lock);
            if (m_stopping)
                break;
            continue;
        }
        pollfd descriptor { fd, POLLIN, 0 };
        // Waits outside the lock so callers can leave requests meanwhile. The result is ignored:
        // Xlib may already have read events into its own queue, where poll can't see them, so each
        // pass looks for events anyway.
        poll(&descriptor, 1, kReaderPollMs);
        std::lock_guard lock(m_lock);
        // A lost connection stays readable for good; requests on it are ignored.
        lost = lost || X11Support::connectionLost(m_display);
        if (!lost && m_syncRequested) {
            if (m_focusRequested)
                XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
            // The server answers after it sent every event it had for this client.
            XSync(m_display, False);
        }
        if (!lost)
            handleEvents();
        // Answered even when the connection is lost, or callers would wait forever. Counting comes
        // after handleEvents(), so the text they then read includes the events XSync brought in.
        if (m_syncRequested) {
            m_syncRequested = false;
            m_focusRequested = false;
            ++m_syncsDone;
            m_synced.notify_all();
        }
        if (m_stopping)
            break;
    }
    X11Support::closeDisplay(m_display);
}

void X11TextWindow::handleEvents()
{
    // XNextEvent blocks on an empty queue, and would do so with m_lock held; XPending rules that
    // out.
    while (!X11Support::connectionLost(m_display) && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        switch (event.type) {
        case MappingNotify:
            XRefreshKeyboardMapping(&event.xmapping);
            break;
        case KeyPress:
            handleKeyPress(&event.xkey);
            break;
        case SelectionNotify:
            handleSelection(&event.xselection);
            break;
        default:
            break;
        }
    }
}

void X11TextWindow::handleKeyPress(void* keyEvent)
{
    auto* event = static_cast<XKeyEvent*>(keyEvent);
    const KeyCode code = KeyCode(event->keycode);
    KeySym keysym = NoSymbol;
    unsigned int consumed = 0;
    // Applies the modifiers in the event's state, so Shift with the A key gives "A".
    XkbLookupKeySym(m_display, code, event->state, &consumed, &keysym);
    if (keysym == NoSymbol || IsModifierKey(keysym))
        return;

    // Shift and the other modifiers don't make a combination by themselves, so characters on
    // higher levels still reach the text.
    if (event->state & (ControlMask | Mod1Mask | Mod4Mask)) {
        // Shortcuts are named by the key's first level, as applications match them.
        const KeySym base = XkbKeycodeToKeysym(m_display, code, XkbGroupForCoreState(event->state), 0);
        // The order is fixed whatever was pressed first: Alt, then Control, then x gives
        // "Control+Alt+x".
        QString name;
        if (event->state & ControlMask)
            name += QStringLiteral("Control+");
        if (event->state & ShiftMask)
            name += QStringLiteral("Shift+");
        if (event->state & Mod1Mask)
            name += QStringLiteral("Alt+");
        if (event->state & Mod4Mask)
            name += QStringLiteral("Super+");
        const char* keyName = XKeysymToString(base);
        name += QString::fromLatin1(keyName ? keyName : "?");
        m_combinations << name;
        // Only asks for the text; it arrives later as a SelectionNotify, so text() called right
        // after the key may not have it yet. Shift is not in the mask, so Control+Shift+v pastes
        // too.
        if ((event->state & (ControlMask | Mod1Mask | Mod4Mask)) == ControlMask && base == XK_v)
            XConvertSelection(m_display, m_clipboardAtom, m_utf8Atom, m_pasteProperty, m_window, event->time);
        return;
    }

    switch (keysym) {
    case XK_Return:
    case XK_KP_Enter:
        m_combinations << QStringLiteral("Return");
        m_text += QLatin1Char('\n');
        return;
    case XK_Tab:
        m_combinations << QStringLiteral("Tab");
        m_text += QLatin1Char('\t');
        return;
    case XK_BackSpace:
        m_combinations << QStringLiteral("BackSpace");
        // A character above U+FFFF takes two UTF-16 units: U+1F600 is D83D DE00, and both must go.
        if (!m_text.isEmpty())
            m_text.chop(m_text.size() >= 2 && m_text.back().isLowSurrogate() ? 2 : 1);
        return;
    default:
        break;
    }
    const char32_t codePoint = textWindowCodePoint(keysym);
    if (codePoint != 0)
        m_text += QString::fromUcs4(&codePoint, 1);
}

void X11TextWindow::handleSelection(void* selectionEvent)
{
    const auto* event = static_cast<XSelectionEvent*>(selectionEvent);
    // No owner, or one that can't supply UTF8_STRING; the text stays as it was.
    if (event->property == None)
        return;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so up to 4 MiB is read. Other types are dropped; with format
    // 8, `count` is in bytes.
    if (XGetWindowProperty(m_display, m_window, event->property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
            &count, &remaining, &data)
            == Success
        && data && type == m_utf8Atom && format == 8)
        m_text += QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(count));
    // Xlib allocated the data, and it needs freeing even when the type was refused.
    if (data)
        XFree(data);
}
