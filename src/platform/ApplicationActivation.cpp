#include "platform/ApplicationActivation.h"

#include "platform/SystemLog.h"

namespace {
const QLoggingCategory& activationLog()
{
    return SystemLog::channel(QString::fromLatin1(SystemLog::kBundleIdentifier), QStringLiteral("activation"));
}
} // namespace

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
    static ApplicationActivation* activation = new ApplicationActivation();
    return *activation;
}

void ApplicationActivation::setActivationPolicy(ActivationPolicy policy)
{
    qCDebug(activationLog) << "Activation policy" << activationPolicyName(policy)
                           << "(kept only: the desktop has no such setting)";
    m_policy = policy;
    emit activationPolicyChanged(policy);
}

void ApplicationActivation::activate()
{
    ++m_activations;
    qCDebug(activationLog) << "Application activated";
    emit activated();
}
