#pragma once

#include <QProcess>
#include <QString>

// A private X server for tests: Xvfb on a display it picks itself (no TCP listener), started in the
// constructor and stopped in the destructor. The constructor returns once the server accepts
// connections, or once it has failed.
class XvfbServer
{
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool isRunning() const { return !m_displayName.isEmpty(); }
    // ":N", for XOpenDisplay or $DISPLAY.
    QString displayName() const { return m_displayName; }
    // Why the server did not start.
    QString errorText() const { return m_errorText; }

private:
    QProcess m_process;
    QString m_displayName;
    QString m_errorText;
};
