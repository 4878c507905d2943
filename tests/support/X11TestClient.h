#pragma once

#include <QByteArray>
#include <QStringList>

typedef struct _XDisplay Display;

// A second X client for tests: a plain window that holds the input focus and records the key events
// it receives ("press space", "release Alt_L"), and injects key presses and releases with XTest.
class X11TestClient
{
public:
    explicit X11TestClient(const QByteArray& displayName);
    ~X11TestClient();
    X11TestClient(const X11TestClient&) = delete;
    X11TestClient& operator=(const X11TestClient&) = delete;

    bool isOpen() const { return m_display != nullptr; }
    // Gives the window the input focus again (a newer client's window took it).
    void focus();

    // Keys by keysym name ("space", "Super_L"); each call reaches the server before it returns. Keys
    // still held when the client goes are released.
    void press(const char* keysymName);
    void release(const char* keysymName);
    void tap(const char* keysymName);

    // Takes the key with exactly these core modifier bits (0x40 is Mod4, Super), like a desktop
    // shortcut would; false when another client holds that combination.
    bool grabKey(const char* keysymName, unsigned int modifiers);

    // Takes the whole keyboard, as a screen locker or an open menu does: every key goes to this
    // client's window until releaseKeyboard(). False when another client holds it.
    bool grabKeyboard();
    void releaseKeyboard();

    // Moves a modifier key (such as Num_Lock) to the modifier `index` (3 is Mod1 ... 7 is Mod5), as a
    // keyboard-layout change does; every client then gets a MappingNotify.
    bool moveModifierKey(const char* keysymName, int index);

    // Reads what the window has received so far.
    const QStringList& received();

private:
    void fake(const char* keysymName, bool down);

    Display* m_display = nullptr;
    unsigned long m_window = 0;
    QStringList m_received;
    QList<QByteArray> m_held;
};
