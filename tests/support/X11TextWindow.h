#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

typedef struct _XDisplay Display;

// A text field of another X client, for tests of keys sent to other applications: a plain window on
// its own connection (no Qt) that takes the input focus and turns the key events it receives into
// text as a text field does. Like a real client it handles its events as they come, on a thread of its
// own (which does all the connection's work: Xlib leaves a connection whose server went away locked
// for every other thread), and reads the keyboard map anew on every MappingNotify.
class X11TextWindow
{
public:
    explicit X11TextWindow(const QByteArray& displayName);
    ~X11TextWindow();
    X11TextWindow(const X11TextWindow&) = delete;
    X11TextWindow& operator=(const X11TextWindow&) = delete;

    bool isOpen() const { return m_reader.joinable(); }
    unsigned long windowId() const { return m_window; }
    // Takes the input focus (again).
    void focus();

    // The text so far, after every event sent to the window before the call was handled. Characters
    // by their keysym (Shift and levels honoured), BackSpace deletes the last character, Return adds
    // "\n", Tab "\t", and Control+V appends the CLIPBOARD's text once its owner answered.
    QString text();
    // The keys other than plain characters, in order: "Return", "BackSpace", "Control+v",
    // "Control+Shift+Alt+Super+x".
    QStringList combinations();
    // While busy the window reads none of its events, as a client busy with other work; they wait
    // on the connection until it is no longer busy.
    void setBusy(bool busy) { m_busy = busy; }

private:
    void run();
    // Has the reader thread take the focus (when asked) and handle every event the server sent so far.
    void syncWithReader(bool takeFocus);
    // On the reader thread, with m_lock held.
    void handleEvents();
    void handleKeyPress(void* keyEvent);
    void handleSelection(void* selectionEvent);

    Display* m_display = nullptr;
    unsigned long m_window = 0;
    unsigned long m_clipboardAtom = 0;
    unsigned long m_utf8Atom = 0;
    unsigned long m_pasteProperty = 0;
    std::mutex m_lock;
    std::condition_variable m_synced;
    bool m_syncRequested = false;
    bool m_focusRequested = false;
    unsigned long m_syncsDone = 0;
    bool m_stopping = false;
    std::atomic<bool> m_busy = false;
    std::thread m_reader;
    QString m_text;
    QStringList m_combinations;
};
