/*
 * Checks where the onboarding flag and step come from and when they are written. A launch argument
 * comes before an environment variable, which comes before the value in UserDefaults, and the
 * resulting step is brought into the range 0 to 3. Arguments and environment are handed to the
 * store's constructor, so a test can vary them without touching the real process. Each test makes
 * a TestEnvironment before it uses UserDefaults::standard(), then compares what the store reports
 * with what the preferences hold.
 */
#include "services/settings/OnboardingStateStore.h"

#include "platform/UserDefaults.h"
#include "support/SignalCounter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using Environment = OnboardingStateStore::Environment;

// One row: the overrides given to the store and what it must then report. Since the stored values
// are completed and step 2, an expected true and 2 means the override was ignored.
struct Case
{
    const char* name;
    QStringList arguments;
    Environment environment;
    bool expectedCompleted;
    qint64 expectedStep;
};

// Stored: onboarding completed, at step 2.
TEST(OnboardingStateStore, OverridesTakePrecedenceOverStoredValues)
{
    // A step that parses is clamped: "-3" gives 0 and "7" gives 3. One that does not parse is
    // passed over for the next source: "two" gives way to the environment's 3, and
    // 9223372036854775808, one more than a qint64 holds, leaves the stored 2 instead of clamping
    // to 3. In the last row the flag stands first in the list and still counts; taking the second
    // occurrence would give 3, from the 6.
    const Case cases[] = {
        { "stored", {}, {}, true, 2 },
        { "argument wins", { "app", "--ui-test-force-onboarding" }, { { "SAYLOREN_UI_TEST_FORCE_ONBOARDING", "0" } },
            false, 2 },
        { "env TRUE", {}, { { "SAYLOREN_UI_TEST_FORCE_ONBOARDING", "TRUE" } }, false, 2 },
        { "env Yes", {}, { { "SAYLOREN_UI_TEST_FORCE_ONBOARDING", "Yes" } }, false, 2 },
        { "env 1", {}, { { "SAYLOREN_UI_TEST_FORCE_ONBOARDING", "1" } }, false, 2 },
        { "env false", {}, { { "SAYLOREN_UI_TEST_FORCE_ONBOARDING", "false" } }, true, 2 },
        { "env empty", {}, { { "SAYLOREN_UI_TEST_FORCE_ONBOARDING", "" } }, true, 2 },
        { "step argument", { "app", "--ui-test-onboarding-step", "1" }, { { "SAYLOREN_UI_TEST_ONBOARDING_STEP", "3" } },
            true, 1 },
        { "negative step", { "app", "--ui-test-onboarding-step", "-3" }, {}, true, 0 },
        { "plus sign", { "app", "--ui-test-onboarding-step", "+1" }, {}, true, 1 },
        { "beyond the last step", { "app", "--ui-test-onboarding-step", "7" }, {}, true, 3 },
        { "word falls to env", { "app", "--ui-test-onboarding-step", "two" },
            { { "SAYLOREN_UI_TEST_ONBOARDING_STEP", "3" } }, true, 3 },
        { "last falls to env", { "app", "--ui-test-onboarding-step" }, { { "SAYLOREN_UI_TEST_ONBOARDING_STEP", "-1" } },
            true, 0 },
        { "leading space", { "app", "--ui-test-onboarding-step", " 1" }, {}, true, 2 },
        { "out of range", { "app", "--ui-test-onboarding-step", "9223372036854775808" }, {}, true, 2 },
        { "env not a number", {}, { { "SAYLOREN_UI_TEST_ONBOARDING_STEP", "5x" } }, true, 2 },
        { "first occurrence", { "--ui-test-onboarding-step", "1", "--ui-test-onboarding-step", "6" }, {}, true, 1 },
    };
    for (const Case& c : cases) {
        // Made anew for each row, ahead of the first use of the defaults, so that the two values
        // below are the row's whole starting state.
        TestEnvironment env;
        UserDefaults::standard().setBool(OnboardingStateStore::hasCompletedOnboardingKey, true);
        UserDefaults::standard().setInteger(OnboardingStateStore::currentOnboardingStepKey, 2);
        OnboardingStateStore store(UserDefaults::standard(), c.arguments, c.environment);
        EXPECT_EQ(store.hasCompletedOnboarding(), c.expectedCompleted) << c.name;
        EXPECT_EQ(store.currentStep(), c.expectedStep) << c.name;
        // Overrides are never written back.
        EXPECT_TRUE(UserDefaults::standard().boolValue(OnboardingStateStore::hasCompletedOnboardingKey)) << c.name;
        EXPECT_EQ(UserDefaults::standard().integerValue(OnboardingStateStore::currentOnboardingStepKey), 2) << c.name;
    }
}

// A stored step outside the flow's steps (an older version, a hand edit) resumes inside them.
TEST(OnboardingStateStore, AStoredStepOutsideTheFlowIsBroughtInside)
{
    // The last step is 3, so 4 is the first value to be lowered; 3 and 0 are the ends of the range
    // and stay as they are.
    const struct
    {
        qint64 stored;
        qint64 expected;
    } cases[] = { { 7, 3 }, { 4, 3 }, { -1, 0 }, { 3, 3 }, { 0, 0 } };
    for (const auto& c : cases) {
        TestEnvironment env;
        UserDefaults::standard().setInteger(OnboardingStateStore::currentOnboardingStepKey, c.stored);
        OnboardingStateStore store(UserDefaults::standard(), {}, {});
        EXPECT_EQ(store.currentStep(), c.expected) << c.stored;
    }
}

TEST(OnboardingStateStore, NothingStoredStartsAtTheBeginning)
{
    TestEnvironment env;
    OnboardingStateStore store(UserDefaults::standard(), {}, {});
    // With neither key stored, the flag reads as false and the step as 0.
    EXPECT_FALSE(store.hasCompletedOnboarding());
    EXPECT_EQ(store.currentStep(), 0);
}

TEST(OnboardingStateStore, CompletingStoresTheFlagAndForgetsTheStep)
{
    TestEnvironment env;
    UserDefaults::standard().setInteger(OnboardingStateStore::currentOnboardingStepKey, 3);
    OnboardingStateStore store(UserDefaults::standard(), {}, {});
    EXPECT_EQ(store.currentStep(), 3);
    // Setting the property does not write; saving the step does.
    store.setCurrentStep(1);
    // The property already holds 1 here while the preferences keep 3, so a step that is only set
    // would be lost at the next launch.
    EXPECT_EQ(UserDefaults::standard().integerValue(OnboardingStateStore::currentOnboardingStepKey), 3);
    store.saveCurrentStep(2);
    EXPECT_EQ(store.currentStep(), 2);
    EXPECT_EQ(UserDefaults::standard().integerValue(OnboardingStateStore::currentOnboardingStepKey), 2);

    // Attached only now, so that the count covers completeOnboarding() alone.
    SignalCounter completed(&store, &OnboardingStateStore::hasCompletedOnboardingChanged);
    store.completeOnboarding();
    EXPECT_TRUE(store.hasCompletedOnboarding());
    EXPECT_EQ(store.currentStep(), 0);
    EXPECT_EQ(completed.count(), 1);
    EXPECT_TRUE(UserDefaults::standard().boolValue(OnboardingStateStore::hasCompletedOnboardingKey));
    // The key is removed, not set to 0; integerValue() could not show that difference, so
    // contains() is asked.
    EXPECT_FALSE(UserDefaults::standard().contains(OnboardingStateStore::currentOnboardingStepKey));

    // A second store on the same defaults stands for the next launch and has only the stored
    // values to go by.
    OnboardingStateStore next(UserDefaults::standard(), {}, {});
    EXPECT_TRUE(next.hasCompletedOnboarding());
    EXPECT_EQ(next.currentStep(), 0);
}

} // namespace
