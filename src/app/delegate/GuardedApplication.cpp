/*
 * Events the application delivers pass through notify, which runs Qt's own delivery inside the
 * ErrorLogger's guard.
 */
#include "app/delegate/GuardedApplication.h"

#include "services/notices/ErrorLogger.h"

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{ }

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    return ErrorLogger::deliverGuarded([&] { return QApplication::notify(receiver, event); });
}
