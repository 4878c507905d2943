#pragma once

#include <QObject>
#include <QString>

// How the application presents itself to the desktop: with a regular window presence, or as an
// accessory that lives in the status area only.
enum class ActivationPolicy
{
    regular,
    accessory,
    prohibited,
};

QString activationPolicyName(ActivationPolicy policy);

// The application-wide activation of the other platform. Linux desktops have no activation policy
// and no "activate the whole application": windows are raised one by one. So this keeps the policy
// that was asked for and counts activations, logging both, and callers raise the window they mean.
class ApplicationActivation : public QObject
{
    Q_OBJECT
public:
    static ApplicationActivation& shared();

    using QObject::QObject;

    ActivationPolicy activationPolicy() const { return m_policy; }
    void setActivationPolicy(ActivationPolicy policy);

    // Brings the application forward, ignoring other applications.
    void activate();
    int activationCount() const { return m_activations; }

signals:
    void activationPolicyChanged(ActivationPolicy policy);
    void activated();

private:
    ActivationPolicy m_policy = ActivationPolicy::regular;
    int m_activations = 0;
};
