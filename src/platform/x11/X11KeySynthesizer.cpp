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
// The keys of up to this many characters go under one server grab, with one look at the focus and the
// keyboard before them: a word group of a dictation, usually. While the server is grabbed every other
// client waits (the window manager, a layout switcher, the target itself), so a long text is sent in
// several grabs with a round trip between them.
constexpr int kMaxCharactersPerGrab = 32;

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

KeyDelivery typeTextOn(Connection* c, const QString& text, quint64 targetWindow, qsizetype* sentLength);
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
                qCWarning(desktopLog) << "The X11 display still does not answer; nothing is sent.";
                m_abandoned = true;
                return false;
            }
            // Reading then fails at once, and the connection counts as lost.
            qCWarning(desktopLog) << "The X11 display did not answer for" << m_silenceLimit.count()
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
            // The events that came in meanwhile are read, and their keyboard map changes noted: the
            // next call still uses the keyboard as read unless one came.
            if (m_connection) {
                XSync(m_connection->display, False);
                m_connection->readEvents();
            }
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
            XSync(m_connection->display, False);
            m_connection->readEvents();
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
                qCWarning(desktopLog)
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

KeyDelivery X11KeySynthesizer::typeText(const QString& text, quint64 targetWindow, qsizetype* sentLength)
{
    // Written on the channel's thread, which may still run a job the caller gave up on.
    const auto sent = std::make_shared<std::atomic<qsizetype>>(0);
    const KeyDelivery delivery
        = m_typing->run<KeyDelivery>(KeyDelivery::unavailable, [text, targetWindow, sent](X11Typing::Connection* c) {
              qsizetype length = 0;
              const KeyDelivery result
                  = c ? X11Typing::typeTextOn(c, text, targetWindow, &length) : KeyDelivery::unavailable;
              *sent = length;
              return result;
          });
    if (sentLength)
        *sentLength = delivery == KeyDelivery::sent ? text.size() : sent->load();
    return delivery;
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

// Sends keys with `send`, which finds them in the keyboard as read (a spare keycode taking a keysym
// the layout lacks), sends as many as it can under the server grab and returns whether it sent any.
// `needsSpare` tells, outside the grab, whether the keyboard as read lacks `keysym`, the first key's,
// so that a spare keycode must be free to take it first.
KeyDelivery sendWithKeyboard(Connection* c, quint64 targetWindow, KeySym keysym,
    const std::function<bool(KeyboardSession&)>& needsSpare, const std::function<bool(KeyboardSession&)>& send)
{
    for (int read = 0; read < kMaxKeyboardReads; ++read) {
        KeyboardSession* keyboard = c->keyboardSession();
        if (!keyboard)
            return KeyDelivery::unavailable;
        if (needsSpare(*keyboard) && !keyboard->waitForSpare(keysym)) {
            qCWarning(desktopLog) << "The keyboard has no free keycode for a key its layout lacks; it is not sent.";
            return KeyDelivery::unavailable;
        }
        const std::optional<KeyDelivery> result = c->sendTo(targetWindow, [&](const XkbStateRec& state) {
            // A layout changed or switched since the keyboard was read is read again, still under the grab.
            return c->refreshKeyboard(state) && send(*keyboard);
        });
        if (result)
            return *result;
    }
    qCWarning(desktopLog) << "The keyboard layout kept changing while keys were sent; the rest is not sent.";
    return KeyDelivery::unavailable;
}

// A character of a text as typeText sends it.
struct TextKey
{
    KeySym keysym = NoSymbol;
    char32_t codePoint = 0;
    // Return and Tab are found by their keysym, not as characters.
    bool byKeysym = false;
    // Where the character begins in the text.
    qsizetype begin = 0;
};

// The keys of `text`, by code point: a character outside the Basic Multilingual Plane (an emoji) is
// one key. Control characters other than line breaks and tabs are left out.
std::vector<TextKey> textKeys(const QString& text)
{
    std::vector<TextKey> keys;
    keys.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype begin = i;
        char32_t codePoint = text[i++].unicode();
        if (QChar::isHighSurrogate(codePoint) && i < text.size() && text[i].isLowSurrogate())
            codePoint = QChar::surrogateToUcs4(char16_t(codePoint), text[i++].unicode());
        else if (QChar::isSurrogate(codePoint))
            codePoint = QChar::ReplacementCharacter;
        if (!hasKey(codePoint))
            continue;
        TextKey key { keysymForCodePoint(codePoint), codePoint, false, begin };
        if (codePoint == U'\n' || codePoint == U'\r') {
            // One Return for a Windows line break too.
            if (codePoint == U'\r' && i < text.size() && text[i] == QLatin1Char('\n'))
                ++i;
            key.keysym = XK_Return;
            key.byKeysym = true;
        } else if (codePoint == U'\t') {
            key.keysym = XK_Tab;
            key.byKeysym = true;
        }
        keys.push_back(key);
    }
    return keys;
}

// The character's keys in the layout as read; code 0 when a spare keycode must type it.
KeyStroke layoutStroke(const KeyboardSession& keyboard, const TextKey& key)
{
    if (key.byKeysym)
        return { keyboard.keycodeFor(key.keysym), false };
    return keyboard.strokeFor(key.codePoint).value_or(KeyStroke {});
}

KeyDelivery typeTextOn(Connection* c, const QString& text, quint64 targetWindow, qsizetype* sentLength)
{
    const std::vector<TextKey> keys = textKeys(text);
    // The first key not sent yet.
    size_t next = 0;
    KeyDelivery result = KeyDelivery::sent;
    while (next < keys.size() && result == KeyDelivery::sent) {
        size_t sentNow = 0;
        result = sendWithKeyboard(
            c, targetWindow, keys[next].keysym,
            [&](KeyboardSession& keyboard) { return layoutStroke(keyboard, keys[next]).code == 0; },
            [&](KeyboardSession& keyboard) {
                // Up to a character whose spare keycode must wait for clients to read the last change:
                // the grab ends before it, and the wait comes outside.
                while (next + sentNow < keys.size() && sentNow < size_t(kMaxCharactersPerGrab)) {
                    const TextKey& key = keys[next + sentNow];
                    KeyStroke stroke = layoutStroke(keyboard, key);
                    if (stroke.code == 0)
                        stroke.code = keyboard.mapSpare(key.keysym);
                    if (stroke.code == 0)
                        break;
                    keyboard.tap(stroke.code, stroke.shift);
                    ++sentNow;
                }
                return sentNow > 0;
            });
        if (result == KeyDelivery::sent)
            next += sentNow;
    }
    // The spare keycodes this call gave a keysym are cleared once their keys are old enough.
    if (c->keyboard)
        c->keyboard->keepMappedSpares();
    XSync(c->display, False);
    *sentLength = next < keys.size() ? keys[next].begin : text.size();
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
        qCWarning(desktopLog) << "The key" << virtualKey << "has no X11 counterpart; it cannot be pressed.";
        return KeyDelivery::unavailable;
    }
    const std::pair<quint64, KeySym> modifierKeys[] = {
        { EventFlags::control, XK_Control_L },
        { EventFlags::shift, XK_Shift_L },
        { EventFlags::option, XK_Alt_L },
        { EventFlags::command, XK_Super_L },
    };
    // A modifier of `flags` that the keyboard lacks; then nothing is pressed.
    KeySym missingModifier = NoSymbol;
    KeyDelivery result = sendWithKeyboard(
        c, targetWindow, keysym, [&](KeyboardSession& keyboard) { return keyboard.keycodeFor(keysym) == 0; },
        [&](KeyboardSession& keyboard) {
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
        qCWarning(desktopLog) << "The keyboard has no" << XKeysymToString(missingModifier) << "key; the key"
                              << virtualKey << "is not pressed.";
        result = KeyDelivery::unavailable;
    }
    if (c->keyboard)
        c->keyboard->keepMappedSpares();
    XSync(c->display, False);
    return c->lost() ? KeyDelivery::unavailable : result;
}

} // namespace
} // namespace X11Typing
