#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

// A private Xvfb for tests that need a real X server: a free display number, no TCP listener, a
// cookie in a private folder. While it runs, DISPLAY and XAUTHORITY of this process point at it, and
// the session is a plain X11 one (no WAYLAND_DISPLAY, XDG_SESSION_TYPE "x11") whatever desktop runs
// the tests. It is stopped by stop() or the destructor, and by the kernel when the test process dies
// first.
class XvfbServer
{
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Returns once the server accepts connections; false with `error` set when it cannot start.
    bool start(QString* error);
    void stop();
    // After stop(): a new server on the same display number, as when a display server restarts.
    bool startAgain(QString* error);

    bool isRunning() const { return m_process != nullptr; }
    // The server's process id; 0 when it is not running.
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    // ":<number>"
    QByteArray displayName() const { return m_displayName; }

private:
    bool tryDisplay(int number, QString* error);
    void restoreEnvironment();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_displayName;
    struct SavedVariable
    {
        const char* name;
        bool wasSet = false;
        QByteArray value;
    };
    std::vector<SavedVariable> m_savedEnvironment;
};
