#pragma once

#include "platform/KeySynthesizer.h"

#include <QMutex>
#include <QStringList>
#include <functional>

// Records the keys asked for, with the window they were meant for. Typing runs on a worker thread,
// so everything is guarded.
class FakeKeySynthesizer : public KeySynthesizer
{
public:
    // What focusedWindow() reports, and so which target keeps receiving keys.
    void setFocus(FocusedWindow window)
    {
        QMutexLocker lock(&m_mutex);
        m_focus = window;
    }
    // Makes every later call answer `unavailable`, as without a display.
    void setAvailable(bool available)
    {
        QMutexLocker lock(&m_mutex);
        m_available = available;
    }
    // Runs before each key is sent, a character of typed text or a pressed key (on the calling
    // thread); a test moves the focus here.
    void setBeforeKey(std::function<void()> hook)
    {
        QMutexLocker lock(&m_mutex);
        m_beforeKey = std::move(hook);
    }
    // "type(text)@window" and "key(code,flags)@window", in order; only what was sent: a typed text that
    // stopped halfway appears as far as it went.
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    // The concatenation of every typed text.
    QString typed() const
    {
        QMutexLocker lock(&m_mutex);
        return m_typed;
    }

    // Answers typesCharacters(), as a backend that sends no characters (Wayland) does with false.
    void setTypesCharacters(bool types)
    {
        QMutexLocker lock(&m_mutex);
        m_typesCharacters = types;
    }
    bool typesCharacters() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_typesCharacters;
    }
    // Answers typesExactly(); unset, it follows typesCharacters().
    void setTypesExactly(std::function<bool(const QString&)> typesExactly)
    {
        QMutexLocker lock(&m_mutex);
        m_typesExactly = std::move(typesExactly);
    }
    bool typesExactly(const QString& text) override
    {
        QMutexLocker lock(&m_mutex);
        return m_typesExactly ? m_typesExactly(text) : m_typesCharacters;
    }

    FocusedWindow focusedWindow() override
    {
        QMutexLocker lock(&m_mutex);
        return m_focus;
    }
    // Checks the focus before every code point, as the real keys do, and stops at the first that
    // cannot go.
    KeyDelivery typeText(const QString& text, quint64 targetWindow, qsizetype* sentLength = nullptr) override
    {
        qsizetype sent = 0;
        KeyDelivery delivery = KeyDelivery::sent;
        while (sent < text.size()) {
            delivery = beforeKey(targetWindow);
            if (delivery != KeyDelivery::sent)
                break;
            sent += text[sent].isHighSurrogate() && sent + 1 < text.size() ? 2 : 1;
        }
        if (sentLength)
            *sentLength = sent;
        QMutexLocker lock(&m_mutex);
        if (sent > 0 || delivery == KeyDelivery::sent)
            m_calls << QStringLiteral("type(%1)@%2").arg(text.left(sent)).arg(targetWindow);
        m_typed += text.left(sent);
        return delivery;
    }
    KeyDelivery pressKey(quint32 virtualKey, quint64 flags, quint64 targetWindow) override
    {
        const KeyDelivery delivery = beforeKey(targetWindow);
        QMutexLocker lock(&m_mutex);
        if (delivery == KeyDelivery::sent)
            m_calls << QStringLiteral("key(%1,0x%2)@%3").arg(virtualKey).arg(flags, 0, 16).arg(targetWindow);
        return delivery;
    }

private:
    // Runs the hook, then tells whether a key may go to `targetWindow` now.
    KeyDelivery beforeKey(quint64 targetWindow)
    {
        std::function<void()> hook;
        {
            QMutexLocker lock(&m_mutex);
            hook = m_beforeKey;
        }
        if (hook)
            hook();
        QMutexLocker lock(&m_mutex);
        if (!m_available)
            return KeyDelivery::unavailable;
        if (targetWindow != 0 && m_focus.id != targetWindow)
            return KeyDelivery::targetLost;
        return KeyDelivery::sent;
    }

    mutable QMutex m_mutex;
    FocusedWindow m_focus;
    bool m_available = true;
    std::function<void()> m_beforeKey;
    QStringList m_calls;
    QString m_typed;
    bool m_typesCharacters = true;
    std::function<bool(const QString&)> m_typesExactly;
};
