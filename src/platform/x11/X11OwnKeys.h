#pragma once

#include <chrono>
#include <deque>

typedef struct _XDisplay Display;

// The keys this process sends with XTest come back to its own event taps like the user's keys, so a
// paste's Control would fire a shortcut on Control, and a paste bound to Control would paste again.
// Every key we send is noted first; each tap takes the raw event that answers a note as ours and
// hands it to no one. Only events from an XTest device are matched, so a real keyboard is never
// taken for us; another XTest client's key (xdotool, a test playing the user) is taken only when it
// is the same key going the same way while ours is on its way.
namespace X11OwnKeys {

// A note whose key never came back (sent to another display, a connection that broke) is forgotten
// after this long, so it cannot take another client's key for ours much later.
inline constexpr auto noteLifetime = std::chrono::seconds(3);

// Notes the key for every listening tap, then sends it with XTest.
void send(Display* display, unsigned int keycode, bool press);

// One tap's copy of the notes: every tap hears each key, so each consumes its own. Listens from
// construction to destruction; thread-safe against send().
class Listener
{
public:
    Listener();
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Whether a note waits for this key going this way (a raw event of an XTest device then is ours).
    bool expects(int keycode, bool press);
    // Consumes the oldest such note, and any older note of the same key, which can no longer come back.
    void take(int keycode, bool press);

private:
    friend void send(Display*, unsigned int, bool);
    struct Note
    {
        int keycode;
        bool press;
        std::chrono::steady_clock::time_point sentAt;
    };
    void forgetStale();
    std::deque<Note>::iterator find(int keycode, bool press);

    std::deque<Note> m_notes;
};

} // namespace X11OwnKeys
