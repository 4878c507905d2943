#pragma once

#include <QProcess>

typedef struct _XDisplay Display;

// Openbox on the test's display, for as long as the object lives: a window manager, so windows are
// framed, placed, constrained to their size hints and activated as on a desktop.
class Openbox
{
public:
    explicit Openbox(Display* display);
    ~Openbox();
    Openbox(const Openbox&) = delete;
    Openbox& operator=(const Openbox&) = delete;

    // Returns once the window manager has announced itself on the root window.
    bool waitUntilManaging();
    // The window the window manager has made active (_NET_ACTIVE_WINDOW); 0 for none.
    unsigned long activeWindow() const;

private:
    Display* m_display;
    QProcess m_process;
};
