#pragma once

#include <QApplication>

// The application object: an exception that escapes an event handler is logged as uncaught and ends
// the process, instead of unwinding through the event loop.
class GuardedApplication : public QApplication
{
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
