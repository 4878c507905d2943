/*
 * Loads the onboarding state once, at construction, and afterwards serves it from memory. Each
 * value is taken from the launch arguments first, then from the environment, then from the stored
 * defaults. The plain setters change memory and emit a signal, while saveCurrentStep and
 * completeOnboarding also write the defaults.
 */
#include "services/settings/OnboardingStateStore.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <algorithm>

namespace {
const QString kForceOnboardingArgument = QStringLiteral("--ui-test-force-onboarding");
const QString kOnboardingStepArgument = QStringLiteral("--ui-test-onboarding-step");
const QString kForceOnboardingVariable = QStringLiteral("SAYLOREN_UI_TEST_FORCE_ONBOARDING");
const QString kOnboardingStepVariable = QStringLiteral("SAYLOREN_UI_TEST_ONBOARDING_STEP");
} // namespace

OnboardingStateStore& OnboardingStateStore::shared()
{
    // Created on first use and never deleted, so it is not torn down during exit. The application
    // object must exist before the first call, since QCoreApplication::arguments() has nothing to
    // give without it.
    static OnboardingStateStore* store
        = new OnboardingStateStore(UserDefaults::standard(), QCoreApplication::arguments(), processEnvironment());
    return *store;
}

OnboardingStateStore::Environment OnboardingStateStore::processEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    Environment environment;
    for (const QString& name : system.keys())
        environment.insert(name, system.value(name));
    return environment;
}

std::optional<qint64> OnboardingStateStore::parseInteger(const QString& text)
{
    // Stricter than toLongLong, which would accept surrounding white space; \z also refuses a
    // trailing newline, which $ would let through.
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    // Only the range can still fail here: "9223372036854775808" is one too large and gives
    // nullopt.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

OnboardingStateStore::OnboardingStateStore(
    UserDefaults& defaults, const QStringList& arguments, const Environment& environment, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    if (arguments.contains(kForceOnboardingArgument)) {
        m_hasCompletedOnboarding = false;
    } else if (environment.contains(kForceOnboardingVariable)) {
        // A variable that is present decides alone: "1", "true" or "yes" in any case forces
        // onboarding, and another value, such as "0", marks it complete whatever is stored.
        const QString value = environment.value(kForceOnboardingVariable).toLower();
        m_hasCompletedOnboarding
            = !(value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("yes"));
    } else {
        m_hasCompletedOnboarding = m_defaults.boolValue(hasCompletedOnboardingKey);
    }

    std::optional<qint64> step;
    const qsizetype index = arguments.indexOf(kOnboardingStepArgument);
    if (index >= 0 && index + 1 < arguments.size())
        step = parseInteger(arguments.at(index + 1));
    // Also reached when the argument's value did not parse: "abc" there and "2" here give step 2.
    if (!step && environment.contains(kOnboardingStepVariable))
        step = parseInteger(environment.value(kOnboardingStepVariable));
    // A parsed step of 7 becomes 3 and one of -2 becomes 0.
    m_currentStep = std::clamp<qint64>(step ? *step : m_defaults.integerValue(currentOnboardingStepKey), 0, lastStep);
}

void OnboardingStateStore::setHasCompletedOnboarding(bool value)
{
    m_hasCompletedOnboarding = value;
    emit hasCompletedOnboardingChanged(value);
}

void OnboardingStateStore::setCurrentStep(qint64 step)
{
    m_currentStep = step;
    emit currentStepChanged(step);
}

void OnboardingStateStore::saveCurrentStep(qint64 step)
{
    setCurrentStep(step);
    m_defaults.setInteger(currentOnboardingStepKey, step);
}

void OnboardingStateStore::completeOnboarding()
{
    setHasCompletedOnboarding(true);
    setCurrentStep(0);
    m_defaults.setBool(hasCompletedOnboardingKey, true);
    // Removed rather than stored as 0, so no resume point outlives the finished flow.
    m_defaults.remove(currentOnboardingStepKey);
}
