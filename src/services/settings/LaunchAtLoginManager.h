#pragma once

#include <QObject>

class ErrorLogger;
class LoginItem;
class NotificationManager;

// Mirrors one switch, whether the application starts when the user logs in, onto the desktop's
// login item. The login item is the only storage. What it publishes is always the item's real
// state read back after each change, so a registration that failed shows as off, with a warning
// in the error log and a notice telling the user the switch did not take.
class LaunchAtLoginManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)

public:
    static inline const QString logCategory = QStringLiteral("LaunchAtLogin");

    // Made on first use, on this computer's login item.
    static LaunchAtLoginManager& shared();

    static inline const QString failureNoticeTitle = QStringLiteral("Could Not Change Login Item");

    // Reads the item's status; an item that is not enabled is withdrawn. A change the item did not
    // follow is posted through `notices` when given.
    LaunchAtLoginManager(
        LoginItem& loginItem, ErrorLogger& logger, NotificationManager* notices = nullptr, QObject* parent = nullptr);

    bool isEnabled() const { return m_isEnabled; }
    // Publishes `enabled`, applies it to the login item, then publishes the item's real state.
    void setEnabled(bool enabled);

    // Reads the item's status again and publishes it when it differs, writing nothing: the entry may
    // have been made or removed outside this manager since it last looked.
    void reloadStatus();

    // True exactly when the login item is enabled.
    bool currentLoginItemStatus() const;
    // Registers the item when asked to and it is not registered; unregisters it otherwise. A failure
    // is logged as a warning and posted as a notice; the published state is then the item's real one.
    void updateLoginItem(bool enabled);

signals:
    void isEnabledChanged(bool enabled);

private:
    void publish(bool enabled);

    LoginItem& m_loginItem;
    ErrorLogger& m_logger;
    NotificationManager* m_notices = nullptr;
    bool m_isEnabled = false;
};
