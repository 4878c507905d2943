#pragma once

#include "platform/Accessibility.h"

// Recording fake: answers with `trust` and counts how often it was asked.
class FakeAccessibility final : public Accessibility
{
public:
    AccessibilityTrust checkTrust() override
    {
        ++checkCount;
        return trust;
    }
    AccessibilityTrust requestTrust() override
    {
        ++requestCount;
        return trust;
    }

    AccessibilityTrust trust = AccessibilityTrust::trusted;
    int checkCount = 0;
    int requestCount = 0;
};
