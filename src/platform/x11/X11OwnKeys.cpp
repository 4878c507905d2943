#include "platform/x11/X11OwnKeys.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

// Xlib last: its macros (None, Bool, KeyPress, ...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace X11OwnKeys {

namespace {
// A tap that reads nothing for a long while (a blocked main thread) keeps this many notes; older
// ones go first.
constexpr std::size_t kMaxNotes = 8192;

std::mutex& ownKeysLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<Listener*>& ownKeyListeners()
{
    static std::vector<Listener*> all;
    return all;
}
} // namespace

void send(Display* display, unsigned int keycode, bool press)
{
    {
        std::lock_guard lock(ownKeysLock());
        const auto now = std::chrono::steady_clock::now();
        for (Listener* listener : ownKeyListeners()) {
            if (listener->m_notes.size() >= kMaxNotes)
                listener->m_notes.pop_front();
            listener->m_notes.push_back({ int(keycode), press, now });
        }
    }
    XTestFakeKeyEvent(display, keycode, press ? True : False, CurrentTime);
}

Listener::Listener()
{
    std::lock_guard lock(ownKeysLock());
    ownKeyListeners().push_back(this);
}

Listener::~Listener()
{
    std::lock_guard lock(ownKeysLock());
    std::erase(ownKeyListeners(), this);
}

bool Listener::expects(int keycode, bool press)
{
    std::lock_guard lock(ownKeysLock());
    forgetStale();
    return find(keycode, press) != m_notes.end();
}

void Listener::take(int keycode, bool press)
{
    std::lock_guard lock(ownKeysLock());
    const auto found = find(keycode, press);
    if (found == m_notes.end())
        return;
    // Our keys come back in the order they went, so an older note of this key will never be answered:
    // the server makes no event for a press of a modifier its XTest device already holds (the user's
    // own Control sent through XTest). Left waiting, it would take the user's next press of the key.
    const auto answered = std::next(found);
    m_notes.erase(
        std::remove_if(m_notes.begin(), answered, [keycode](const Note& note) { return note.keycode == keycode; }),
        answered);
}

void Listener::forgetStale()
{
    const auto oldest = std::chrono::steady_clock::now() - noteLifetime;
    while (!m_notes.empty() && m_notes.front().sentAt < oldest)
        m_notes.pop_front();
}

std::deque<Listener::Note>::iterator Listener::find(int keycode, bool press)
{
    return std::find_if(m_notes.begin(), m_notes.end(),
        [&](const Note& note) { return note.keycode == keycode && note.press == press; });
}

} // namespace X11OwnKeys
