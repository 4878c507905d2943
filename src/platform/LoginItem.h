#pragma once

#include "core/Expected.h"

#include <QString>

// This application's entry among the programs the desktop starts when the user logs in.
class LoginItem
{
public:
    enum class Status
    {
        // No entry, or one the desktop would not start this program from.
        notRegistered,
        enabled,
    };

    virtual ~LoginItem() = default;

    // Read from the system at every call, never remembered.
    virtual Status status() const = 0;
    virtual Expected<void> registerItem() = 0;
    // Succeeds when there was nothing to remove.
    virtual Expected<void> unregisterItem() = 0;
    // Where the entry is kept, as the user would look for it.
    virtual QString location() const = 0;

    // This computer's.
    static LoginItem& shared();
};
