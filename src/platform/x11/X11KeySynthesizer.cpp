#include "platform/x11/X11KeySynthesizer.h"

#include "platform/SystemLog.h"
#include "platform/x11/X11EventTap.h"
#include "platform/x11/X11OwnKeys.h"
#include "platform/x11/X11Support.h"
#include "platform/x11/X11TypingConnection.h"

#include <QSet>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Xlib last: its macros (None, Bool, KeyPress, ...) clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

// The helpers of typing share the namespace of its connection and keyboard.
namespace X11Typing {
namespace {

// A layout read anew under the server grab may lack a character that needs a spare keycode first,
// whose wait must come before the grab; this bounds how often that may happen to one key.
constexpr int kMaxKeyboardReads = 20;

// The keysym X defines for a code point: Latin-1 ones are the code point itself, every other one is
// the code point above 0x01000000.
KeySym keysymForCodePoint(char32_t codePoint)
{
    if ((codePoint >= 0x20 && codePoint <= 0x7e) || (codePoint >= 0xa0 && codePoint <= 0xff))
        return codePoint;
    return 0x01000000 + codePoint;
}

// Control characters other than line breaks and tabs have no key; typeText leaves them out.
bool hasKey(char32_t codePoint)
{
    if (codePoint == U'\n' || codePoint == U'\r' || codePoint == U'\t')
        return true;
    return codePoint >= 0x20 && !(codePoint >= 0x7f && codePoint < 0xa0);
}

KeyDelivery typeTextOn(Connection* c, const QString& text, quint64 targetWindow);
bool fitsSpareKeys(Connection* c, const QString& text);
KeyDelivery pressKeyOn(Connection* c, quint32 virtualKey, quint64 flags, quint64 targetWindow);

} // namespace
} // namespace X11Typing

// Xlib leaves a connection whose server went away locked for every thread but the one that found
// out, so one thread does all of a connection's work, whichever thread the call comes from.
class X11KeySynthesizer::Channel
{
    using Connection = X11Typing::Connection;
    using MappingClock = X11Typing::MappingClock;
    using SteadyClock = X11Typing::SteadyClock;

public:
    Channel(QByteArray displayName, bool needsXTest, std::chrono::milliseconds silenceLimit)
        : m_displayName(std::move(displayName))
        , m_needsXTest(needsXTest)
        , m_silenceLimit(silenceLimit)
        , m_thread([this] { serve(); })
    { }

    ~Channel()
    {
        {
            std::lock_guard lock(m_jobLock);
            m_stopping = true;
            // A job given up on waits for a server that does not answer; the thread must end.
            if (m_job)
                cutConnection();
        }
        m_jobChanged.notify_all();
        m_thread.join();
    }

    // Runs `job` on the channel's thread with its connection (nullptr when there is none) and waits
    // for it; `fallback` when the server stopped answering and the job was given up on.
    template <typename T> T run(T fallback, std::function<T(Connection*)> job)
    {
        // Owned with the job, which may still run after the caller has given up on it.
        const auto result = std::make_shared<std::optional<T>>();
        std::lock_guard call(m_callLock);
        std::unique_lock lock(m_jobLock);
        // A job given up on may still run; this caller gives the server time of its own to answer.
        if (m_job)
            noteProgress();
        if (!waitForJob(lock))
            return fallback;
        m_job = [result, job = std::move(job)](Connection* c) { *result = job(c); };
        noteProgress();
        m_jobChanged.notify_all();
        if (!waitForJob(lock))
            return fallback;
        return result->value_or(fallback);
    }

private:
    void noteProgress() { m_lastAnswer = SteadyClock::now().time_since_epoch().count(); }

    // Waits until no job runs; false when the server answered nothing for too long, even after its
    // connection was cut.
    bool waitForJob(std::unique_lock<std::mutex>& lock)
    {
        bool cut = false;
        while (m_job) {
            const SteadyClock::time_point lastAnswer { SteadyClock::duration(m_lastAnswer.load()) };
            if (m_jobChanged.wait_until(lock, lastAnswer + m_silenceLimit, [this] { return !m_job; }))
                return true;
            if (m_lastAnswer.load() != lastAnswer.time_since_epoch().count())
                continue;
            if (cut) {
                // Still opening a connection: the job is left to end by itself, doing nothing.
                qCWarning(debugLog) << "The X11 display still does not answer; nothing is sent.";
                m_abandoned = true;
                return false;
            }
            // Reading then fails at once, and the connection counts as lost.
            qCWarning(debugLog) << "The X11 display did not answer for" << m_silenceLimit.count()
                                << "ms; its connection is closed.";
            cutConnection();
            cut = true;
            noteProgress();
        }
        return true;
    }

    void cutConnection()
    {
        std::lock_guard lock(m_socketLock);
        if (m_socket >= 0)
            shutdown(m_socket, SHUT_RDWR);
    }

    // Closes the connection, and first the copy of its socket that cutConnection() uses.
    void closeConnection(Display* display)
    {
        {
            std::lock_guard lock(m_socketLock);
            if (m_socket >= 0)
                close(m_socket);
            m_socket = -1;
        }
        X11Support::closeDisplay(display);
    }

    void serve()
    {
        std::unique_lock lock(m_jobLock);
        while (true) {
            const auto hasWork = [this] { return m_stopping || m_job; };
            // Spare keycodes are cleared once the keys typed through them are old enough, unless more
            // text comes first and may use them again.
            const MappingClock release = m_connection ? m_connection->sparesReleaseTime() : std::nullopt;
            if (release) {
                if (!m_jobChanged.wait_until(lock, *release, hasWork)) {
                    lock.unlock();
                    if (!m_connection->lost())
                        m_connection->clearSpares();
                    m_connection->mappedSpares.clear();
                    lock.lock();
                    continue;
                }
            } else {
                m_jobChanged.wait(lock, hasWork);
            }
            if (m_stopping)
                break;
            lock.unlock();
            Connection* const c = connection();
            lock.lock();
            // Keys sent long after the caller gave up would surprise the user.
            const bool abandoned = m_abandoned;
            lock.unlock();
            if (!abandoned)
                m_job(c);
            // The keyboard map changes each client hears of pile up in the queue; nothing reads them.
            if (m_connection)
                XSync(m_connection->display, True);
            lock.lock();
            m_job = nullptr;
            m_abandoned = false;
            m_jobChanged.notify_all();
        }
        if (m_connection) {
            lock.unlock();
            if (!m_connection->lost())
                m_connection->clearSpares();
            closeConnection(m_connection->display);
        }
    }

    // The open connection, opened anew when there is none or the server went away; nullptr when no
    // server answers (or it lacks XTest where keys are sent).
    Connection* connection()
    {
        if (m_connection) {
            // A round trip finds out whether the server is still the one the connection went to.
            XSync(m_connection->display, True);
            if (!m_connection->lost()) {
                noteProgress();
                return m_connection.get();
            }
            closeConnection(m_connection->display);
            m_connection.reset();
        }
        Display* display = X11Support::openDisplay(m_displayName);
        if (!display)
            return nullptr;
        if (m_needsXTest && !X11Support::hasXTest(display)) {
            X11Support::closeDisplay(display);
            if (!m_missingXTestLogged)
                qCWarning(debugLog)
                    << "The X11 display lacks the XTest extension; text cannot be typed into other windows.";
            m_missingXTestLogged = true;
            return nullptr;
        }
        {
            // A copy of its own: the socket number stays valid until closeConnection(), whatever Xlib does.
            std::lock_guard lock(m_socketLock);
            m_socket = fcntl(ConnectionNumber(display), F_DUPFD_CLOEXEC, 0);
        }
        noteProgress();
        m_connection = std::make_unique<Connection>();
        m_connection->display = display;
        m_connection->lastAnswer = &m_lastAnswer;
        m_connection->netWmPid = XInternAtom(display, "_NET_WM_PID", False);
        if (m_needsXTest)
            m_connection->watchKeyboardMap();
        return m_connection.get();
    }

    const QByteArray m_displayName;
    const bool m_needsXTest;
    const std::chrono::milliseconds m_silenceLimit;
    std::unique_ptr<Connection> m_connection;
    bool m_missingXTestLogged = false;
    std::mutex m_callLock;
    std::mutex m_jobLock;
    std::condition_variable m_jobChanged;
    std::function<void(Connection*)> m_job;
    bool m_stopping = false;
    bool m_abandoned = false;
    std::atomic<SteadyClock::rep> m_lastAnswer { 0 };
    std::mutex m_socketLock;
    int m_socket = -1;
    std::thread m_thread;
};

X11KeySynthesizer::X11KeySynthesizer(QByteArray displayName, std::chrono::milliseconds serverSilenceLimit)
    : m_typing(std::make_unique<Channel>(displayName, true, serverSilenceLimit))
    , m_focus(std::make_unique<Channel>(displayName, false, serverSilenceLimit))
{ }

X11KeySynthesizer::~X11KeySynthesizer() = default;

FocusedWindow X11KeySynthesizer::focusedWindow()
{
    return m_focus->run<FocusedWindow>({}, [](X11Typing::Connection* c) {
        return c ? X11Typing::readFocus(c->display, c->netWmPid, true) : FocusedWindow {};
    });
}

KeyDelivery X11KeySynthesizer::typeText(const QString& text, quint64 targetWindow)
{
    return m_typing->run<KeyDelivery>(KeyDelivery::unavailable, [text, targetWindow](X11Typing::Connection* c) {
        return c ? X11Typing::typeTextOn(c, text, targetWindow) : KeyDelivery::unavailable;
    });
}

bool X11KeySynthesizer::typesExactly(const QString& text)
{
    return m_focus->run<bool>(
        false, [text](X11Typing::Connection* c) { return c && X11Typing::fitsSpareKeys(c, text); });
}

KeyDelivery X11KeySynthesizer::pressKey(quint32 virtualKey, quint64 flags, quint64 targetWindow)
{
    return m_typing->run<KeyDelivery>(
        KeyDelivery::unavailable, [virtualKey, flags, targetWindow](X11Typing::Connection* c) {
            return c ? X11Typing::pressKeyOn(c, virtualKey, flags, targetWindow) : KeyDelivery::unavailable;
        });
}

namespace X11Typing {
namespace {

// Sends one character or key with `send`, which finds its keys in the keyboard as read (a spare keycode
// taking a keysym the layout lacks) and sends them. `needsSpare` tells, outside the server grab,
// whether the keyboard as read lacks `keysym`, so that a spare keycode must be free to take it first.
KeyDelivery sendWithKeyboard(Connection* c, KeyboardSession& keyboard, quint64 targetWindow, KeySym keysym,
    const std::function<bool()>& needsSpare, const std::function<bool()>& send)
{
    for (int read = 0; read < kMaxKeyboardReads; ++read) {
        if (needsSpare() && !keyboard.waitForSpare(keysym)) {
            qCWarning(debugLog) << "The keyboard has no free keycode for a key its layout lacks; it is not sent.";
            return KeyDelivery::unavailable;
        }
        const std::optional<KeyDelivery> result = c->sendTo(targetWindow, [&](const XkbStateRec& state) {
            // A layout switched since the keyboard was read is read again, still under the grab.
            if ((c->takeKeyboardMapChange() || !keyboard.readWith(state)) && !keyboard.reload())
                return false;
            return send();
        });
        if (result)
            return *result;
    }
    qCWarning(debugLog) << "The keyboard layout kept changing while keys were sent; the rest is not sent.";
    return KeyDelivery::unavailable;
}

KeyDelivery typeTextOn(Connection* c, const QString& text, quint64 targetWindow)
{
    c->takeKeyboardMapChange();
    KeyboardSession keyboard(c->display, c->lastMappingChange, c->mappedSpares);
    if (!keyboard.load())
        return KeyDelivery::unavailable;

    // By code point: a character outside the Basic Multilingual Plane (an emoji) is one key.
    const std::u32string codePoints = text.toStdU32String();
    KeyDelivery result = KeyDelivery::sent;
    for (size_t i = 0; i < codePoints.size() && result == KeyDelivery::sent; ++i) {
        const char32_t codePoint = codePoints[i];
        KeySym keysym = keysymForCodePoint(codePoint);
        if (codePoint == U'\n' || codePoint == U'\r') {
            // One Return for a Windows line break too.
            if (codePoint == U'\r' && i + 1 < codePoints.size() && codePoints[i + 1] == U'\n')
                ++i;
            keysym = XK_Return;
        } else if (codePoint == U'\t') {
            keysym = XK_Tab;
        } else if (!hasKey(codePoint)) {
            continue;
        }
        const bool byKeysym = keysym == XK_Return || keysym == XK_Tab;
        // The character's keys in the layout as read; code 0 when a spare keycode must type it.
        const auto layoutStroke = [&]() -> KeyStroke {
            if (byKeysym)
                return { keyboard.keycodeFor(keysym), false };
            return keyboard.strokeFor(codePoint).value_or(KeyStroke {});
        };
        result = sendWithKeyboard(
            c, keyboard, targetWindow, keysym, [&] { return layoutStroke().code == 0; },
            [&] {
                KeyStroke stroke = layoutStroke();
                if (stroke.code == 0)
                    stroke.code = keyboard.mapSpare(keysym);
                if (stroke.code == 0)
                    return false;
                keyboard.tap(stroke.code, stroke.shift);
                return true;
            });
    }
    XSync(c->display, False);
    return c->lost() ? KeyDelivery::unavailable : result;
}

// A window learns what a spare keycode types only when it reads the key, from the keyboard map the
// server has then. So each character the layout lacks needs a keycode of its own: given a second
// character, the keycode could change under a window that has not read the first yet.
bool fitsSpareKeys(Connection* c, const QString& text)
{
    // Read on a connection other than the typing one, the keycodes our typing has given a character
    // look like the layout's: the characters they carry and the spare keycodes are undercounted alike,
    // which errs towards pasting.
    MappingClock unusedClock;
    std::vector<SpareKey> unknownSpares;
    KeyboardSession keyboard(c->display, unusedClock, unknownSpares);
    if (!keyboard.load())
        return false;
    QSet<char32_t> missing;
    for (const char32_t codePoint : text.toStdU32String()) {
        if (codePoint >= 0x20 && hasKey(codePoint) && !keyboard.strokeFor(codePoint))
            missing.insert(codePoint);
    }
    return missing.size() <= keyboard.spareCount();
}

KeyDelivery pressKeyOn(Connection* c, quint32 virtualKey, quint64 flags, quint64 targetWindow)
{
    const KeySym keysym = X11KeyTranslation::keysymForVirtualKey(virtualKey);
    if (keysym == NoSymbol) {
        qCWarning(debugLog) << "The key" << virtualKey << "has no X11 counterpart; it cannot be pressed.";
        return KeyDelivery::unavailable;
    }
    c->takeKeyboardMapChange();
    KeyboardSession keyboard(c->display, c->lastMappingChange, c->mappedSpares);
    if (!keyboard.load())
        return KeyDelivery::unavailable;

    const std::pair<quint64, KeySym> modifierKeys[] = {
        { EventFlags::control, XK_Control_L },
        { EventFlags::shift, XK_Shift_L },
        { EventFlags::option, XK_Alt_L },
        { EventFlags::command, XK_Super_L },
    };
    // A modifier of `flags` that the keyboard lacks; then nothing is pressed.
    KeySym missingModifier = NoSymbol;
    KeyDelivery result = sendWithKeyboard(
        c, keyboard, targetWindow, keysym, [&] { return keyboard.keycodeFor(keysym) == 0; },
        [&] {
            std::vector<KeyCode> modifiers;
            for (const auto& [flag, modifierKeysym] : modifierKeys) {
                if (!(flags & flag))
                    continue;
                const KeyCode code = keyboard.keycodeFor(modifierKeysym);
                if (code == 0) {
                    missingModifier = modifierKeysym;
                    return true;
                }
                modifiers.push_back(code);
            }
            KeyCode code = keyboard.keycodeFor(keysym);
            if (code == 0)
                code = keyboard.mapSpare(keysym);
            if (code == 0)
                return false;
            for (const KeyCode modifier : modifiers)
                X11OwnKeys::send(c->display, modifier, true);
            keyboard.tap(code, false);
            for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
                X11OwnKeys::send(c->display, *modifier, false);
            return true;
        });
    if (missingModifier != NoSymbol) {
        qCWarning(debugLog) << "The keyboard has no" << XKeysymToString(missingModifier) << "key; the key" << virtualKey
                            << "is not pressed.";
        result = KeyDelivery::unavailable;
    }
    XSync(c->display, False);
    return c->lost() ? KeyDelivery::unavailable : result;
}

} // namespace
} // namespace X11Typing
