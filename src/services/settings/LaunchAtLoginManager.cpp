/*
 * Switches starting at login on or off through the login item and keeps a cached flag for
 * listeners. A change runs through updateLoginItem(), which registers or unregisters the item,
 * reads its status back and publishes that. reloadStatus() only reads, for changes made elsewhere.
 */
#include "services/settings/LaunchAtLoginManager.h"

#include "platform/LoginItem.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"

LaunchAtLoginManager& LaunchAtLoginManager::shared()
{
    // Allocated once and never deleted, so no destructor runs at exit.
    static LaunchAtLoginManager* manager
        = new LaunchAtLoginManager(LoginItem::shared(), ErrorLogger::shared(), &NotificationManager::shared());
    return *manager;
}

LaunchAtLoginManager::LaunchAtLoginManager(
    LoginItem& loginItem, ErrorLogger& logger, NotificationManager* notices, QObject* parent)
    : QObject(parent)
    , m_loginItem(loginItem)
    , m_logger(logger)
    , m_notices(notices)
{
    m_isEnabled = currentLoginItemStatus();
    // Nothing can be connected yet, so the signal sent from here reaches no listener.
    updateLoginItem(m_isEnabled);
}

void LaunchAtLoginManager::setEnabled(bool enabled)
{
    // Listeners get two signals per call: a switch-on that fails sends true here, then false from
    // updateLoginItem().
    publish(enabled);
    updateLoginItem(enabled);
}

void LaunchAtLoginManager::reloadStatus()
{
    if (const bool actual = currentLoginItemStatus(); actual != m_isEnabled)
        publish(actual);
}

bool LaunchAtLoginManager::currentLoginItemStatus() const
{
    return m_loginItem.status() == LoginItem::Status::enabled;
}

void LaunchAtLoginManager::updateLoginItem(bool enabled)
{
    Expected<void> outcome;
    if (enabled) {
        // An item in another state that is not enabled is left alone; the comparison with the real
        // status below still catches it.
        if (m_loginItem.status() == LoginItem::Status::notRegistered)
            outcome = m_loginItem.registerItem();
    } else {
        outcome = m_loginItem.unregisterItem();
    }
    // Read only after the change, since a call that reports no error may still leave the item in
    // the other state.
    const bool actual = currentLoginItemStatus();
    if (!outcome) {
        m_logger.logWarning(enabled
                ? QStringLiteral("Could not start Sayloren at login: %1").arg(outcome.error().message)
                : QStringLiteral("Could not stop Sayloren starting at login: %1").arg(outcome.error().message),
            logCategory);
    } else if (actual != enabled) {
        m_logger.logWarning(
            QStringLiteral("Starting Sayloren at login was turned %1, but the desktop's entry says it is %2.")
                .arg(enabled ? QStringLiteral("on") : QStringLiteral("off"),
                    actual ? QStringLiteral("on") : QStringLiteral("off")),
            logCategory);
    }
    // The switch turns back on its own; without a word the user would not know why.
    if (actual != enabled && m_notices) {
        // This depends on the final state, not on the outcome: a call that failed while the item
        // is already as wanted is logged but shows no notice.
        m_notices->showNotification(failureNoticeTitle,
            enabled ? QStringLiteral("Sayloren could not write its entry in the autostart folder (%1), so it will "
                                     "not start when you log in.")
                          .arg(m_loginItem.location())
                    : QStringLiteral("Sayloren could not remove its entry from the autostart folder (%1), so it "
                                     "will still start when you log in.")
                          .arg(m_loginItem.location()),
            false);
    }
    publish(actual);
}

void LaunchAtLoginManager::publish(bool enabled)
{
    // Every assignment notifies, so a toggle that was flipped goes back when the item did not follow.
    m_isEnabled = enabled;
    // Sent after the field is set, so a slot that calls isEnabled() sees the new value.
    emit isEnabledChanged(enabled);
}
