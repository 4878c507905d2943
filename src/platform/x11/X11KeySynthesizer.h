#pragma once

#include "platform/KeySynthesizer.h"

#include <QByteArray>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// X11 backend: XTest key events on a connection of its own, opened when first needed and anew after
// the server went away, and used by one thread of its own. A character the keyboard layout lacks is typed through a
// spare keycode (one without keysyms) that carries the character's keysym for the moment and is cleared afterwards.
class X11KeySynthesizer final : public KeySynthesizer
{
public:
    // An empty name means $DISPLAY at the time the connection is opened.
    explicit X11KeySynthesizer(QByteArray displayName = {});
    ~X11KeySynthesizer() override;
    X11KeySynthesizer(const X11KeySynthesizer&) = delete;
    X11KeySynthesizer& operator=(const X11KeySynthesizer&) = delete;

    FocusedWindow focusedWindow() override;
    KeyDelivery typeText(const QString& text, quint64 targetWindow) override;
    KeyDelivery pressKey(quint32 virtualKey, quint64 flags, quint64 targetWindow) override;

private:
    struct Connection;
    // Runs `job` on the connection's thread and waits for it. Xlib leaves a connection whose server
    // went away locked for every thread but the one that found out, so a single thread does all the
    // connection's work, whichever thread the call comes from.
    void runOnConnectionThread(const std::function<void()>& job);
    void connectionThread();
    // The open connection, opened anew when there is none or the server went away; nullptr when no
    // server answers or it lacks XTest. On the connection's thread only.
    Connection* connection();
    KeyDelivery typeTextHere(const QString& text, quint64 targetWindow);
    KeyDelivery pressKeyHere(quint32 virtualKey, quint64 flags, quint64 targetWindow);

    const QByteArray m_displayName;
    std::unique_ptr<Connection> m_connection;
    bool m_missingXTestLogged = false;

    std::mutex m_callLock;
    std::mutex m_jobLock;
    std::condition_variable m_jobChanged;
    std::function<void()> m_job;
    bool m_stopping = false;
    std::thread m_thread;
};
