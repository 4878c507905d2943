/*
 * Keeps the requested policy and a count of activations in one shared object, logs each request
 * and announces it by signal.
 */
#include "platform/ApplicationActivation.h"

#include "platform/SystemLog.h"

QString activationPolicyName(ActivationPolicy policy)
{
    switch (policy) {
    case ActivationPolicy::regular:
        return QStringLiteral("regular");
    case ActivationPolicy::accessory:
        return QStringLiteral("accessory");
    case ActivationPolicy::prohibited:
        return QStringLiteral("prohibited");
    }
    return {};
}

ApplicationActivation& ApplicationActivation::shared()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static ApplicationActivation* activation = new ApplicationActivation();
    return *activation;
}

void ApplicationActivation::setActivationPolicy(ActivationPolicy policy)
{
    // Nothing for a user to act on: the debug channel, hidden unless asked for.
    qCDebug(debugLog) << "Activation policy" << activationPolicyName(policy)
                      << "(kept only: the desktop has no such setting)";
    // Stored before the signal, so a slot that calls activationPolicy() reads the new value;
    // setting the same policy again emits too.
    m_policy = policy;
    emit activationPolicyChanged(policy);
}

void ApplicationActivation::activate()
{
    ++m_activations;
    qCDebug(debugLog) << "Application activated";
    emit activated();
}
