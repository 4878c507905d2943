#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Turns SIGTERM (a session that logs out, `kill`, a service manager stopping us) into `onTerminate`
// on the main thread, so the program quits as it does from its menu: what is kept at quit is written
// and the process ends with code 0. One at a time; the default action returns when it is destroyed.
class TerminationSignal : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignal(std::function<void()> onTerminate, QObject* parent = nullptr);
    ~TerminationSignal() override;

    // False when the signal could not be taken over (it then keeps its default action).
    bool isActive() const { return m_notifier != nullptr; }

private:
    std::function<void()> m_onTerminate;
    QSocketNotifier* m_notifier = nullptr;
};
