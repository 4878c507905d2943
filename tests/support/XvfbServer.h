#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A private Xvfb for tests that need a real X server: a free display number, no TCP listener, a
// cookie in a private folder. While it runs, DISPLAY and XAUTHORITY of this process point at it.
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

    bool isRunning() const { return m_process != nullptr; }
    // ":<number>"
    QByteArray displayName() const { return m_displayName; }

private:
    bool tryDisplay(int number, QString* error);
    void restoreEnvironment();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_displayName;
    QByteArray m_savedDisplay;
    QByteArray m_savedXauthority;
    bool m_hadDisplay = false;
    bool m_hadXauthority = false;
};
