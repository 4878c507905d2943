#pragma once

#include "core/Expected.h"

#include <QString>
#include <QtGlobal>
#include <memory>

// The desktop's hold against display sleep: while a hold is taken, neither the screen saver nor the
// display's power saving starts on idle.
class SleepInhibitor
{
public:
    virtual ~SleepInhibitor() = default;

    // Takes a hold, telling the desktop `reason`; the hold's cookie, or why the desktop refused.
    virtual Expected<quint32> inhibit(const QString& reason) = 0;
    // Gives back the hold of `cookie`.
    virtual void uninhibit(quint32 cookie) = 0;

    // The desktop's own service; safe to use from any thread.
    static std::unique_ptr<SleepInhibitor> create();
};
