#pragma once

#include "core/Clock.h"
#include "services/permissions/PermissionsManager.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeSystemPermissions.h"

// The permissions manager over the desktop's fakes, everything granted unless a test says otherwise
// before the manager is made, for the views that ask for permissions.
struct PermissionsOnFakes
{
    explicit PermissionsOnFakes(Clock& clock)
        : manager(system, accessibility, clock)
    { }

    FakeSystemPermissions system;
    FakeAccessibility accessibility;
    PermissionsManager manager;
};
