#pragma once

#include "platform/FocusedText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

// The focused field through AT-SPI: the object that last announced "focused" on the accessibility
// bus is asked for its text. Only applications that expose themselves to assistive technology
// announce anything; the others, and a session without the accessibility bus, give nothing.
class AtspiFocusedText : public QObject, public FocusedText
{
    Q_OBJECT
public:
    // Answers slower than this are taken as no answer: the check runs on the main thread's loop.
    static constexpr int kCallTimeoutMs = 1000;

    // `sessionBus` is where the accessibility bus is looked up (org.a11y.Bus).
    explicit AtspiFocusedText(QDBusConnection sessionBus = QDBusConnection::sessionBus());

    QCoro::Task<std::optional<QString>> readFocusedText() override;

private slots:
    void onStateChanged(const QDBusMessage& message);

private:
    void connectToAccessibilityBus();

    QDBusConnection m_sessionBus;
    std::optional<QDBusConnection> m_accessibilityBus;
    QString m_focusedService;
    QString m_focusedPath;
};
