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

    // Keys by keysym name ("space", "Super_L"); each call reaches the server before it returns.
    void press(const char* keysymName);
    void release(const char* keysymName);
    void tap(const char* keysymName);

    // Takes the key with exactly these core modifier bits (0x40 is Mod4, Super), like a desktop
    // shortcut would.
    void grabKey(const char* keysymName, unsigned int modifiers);

    // Reads what the window has received so far.
    const QStringList& received();

private:
    void fake(const char* keysymName, bool down);

    Display* m_display = nullptr;
    unsigned long m_window = 0;
    QStringList m_received;
};
