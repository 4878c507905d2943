#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <optional>

class UserDefaults;

// Whether the first-run onboarding is complete and which step to resume. Launch arguments and
// environment variables override the stored values so interface tests can start in a chosen state;
// the overrides are never written back.
class OnboardingStateStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY
            hasCompletedOnboardingChanged)
    Q_PROPERTY(qint64 currentStep READ currentStep WRITE setCurrentStep NOTIFY currentStepChanged)

public:
    using Environment = QHash<QString, QString>;

    static inline const QString hasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");
    static inline const QString currentOnboardingStepKey = QStringLiteral("currentOnboardingStep");
    // The flow's steps are 0 to lastStep; a loaded step outside them is brought back inside, so a
    // stale or hand-edited value cannot leave the flow on a step it never leaves.
    static constexpr qint64 lastStep = 3;

    // Over the standard defaults, with the process's arguments and environment.
    static OnboardingStateStore& shared();

    OnboardingStateStore(UserDefaults& defaults, const QStringList& arguments, const Environment& environment,
        QObject* parent = nullptr);

    static Environment processEnvironment();
    // An optional sign, then decimal digits only; nullopt outside the signed 64-bit range.
    static std::optional<qint64> parseInteger(const QString& text);

    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    // Setting a property does not write the defaults; the onboarding flow stores the step itself.
    void setHasCompletedOnboarding(bool value);
    qint64 currentStep() const { return m_currentStep; }
    void setCurrentStep(qint64 step);
    // Sets the step and stores it under "currentOnboardingStep", so a later launch resumes there.
    void saveCurrentStep(qint64 step);

    void completeOnboarding();

signals:
    void hasCompletedOnboardingChanged(bool value);
    void currentStepChanged(qint64 step);

private:
    UserDefaults& m_defaults;
    bool m_hasCompletedOnboarding = false;
    qint64 m_currentStep = 0;
};
