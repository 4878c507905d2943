#pragma once

#include "platform/UserDefaults.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/settings/OnboardingStateStore.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeEventTap.h"

// The dictation shortcut's manager over the desktop's fakes, in the standard preferences, for the
// views that show the shortcut.
struct ShortcutOnFakes
{
    FakeEventTap eventTap;
    FakeAccessibility accessibility;
    OnboardingStateStore onboarding { UserDefaults::standard(), { "sayloren" }, {} };
    ShortcutManager manager { UserDefaults::standard(), eventTap, accessibility, onboarding };
};
