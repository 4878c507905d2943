#pragma once

#include <QObject>
#include <QString>
#include <functional>

class AppSettings;
class Pasteboard;
class UserNotifications;
struct NotificationContent;

// The one place that shows user notifications: the completion and failure notices of a dictation and
// short general notices. It asks for permission when created and registers the notice categories.
class NotificationManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled WRITE setNotificationsEnabled NOTIFY
            notificationsEnabledChanged)
    Q_PROPERTY(bool soundEnabled READ soundEnabled WRITE setSoundEnabled NOTIFY soundEnabledChanged)

public:
    using InstallUpdate = std::function<void()>;

    static NotificationManager& shared();

    // A notice's "Copy to Clipboard" action puts its transcript on `pasteboard`.
    NotificationManager(
        UserNotifications& center, AppSettings& settings, Pasteboard& pasteboard, QObject* parent = nullptr);

    bool notificationsEnabled() const { return m_notificationsEnabled; }
    void setNotificationsEnabled(bool enabled);
    bool soundEnabled() const { return m_soundEnabled; }
    void setSoundEnabled(bool enabled);

    void registerNotificationCategories();
    // What the "Install" action of an update notice does: open the release's download page.
    void setInstallUpdate(InstallUpdate installUpdate) { m_installUpdate = std::move(installUpdate); }
    void notifyTranscriptionComplete(const QString& text, int wordCount, double duration);
    void notifyTranscriptionFailed(const QString& message);
    // `categoryIdentifier` names a registered category whose actions the notice offers.
    void showNotification(
        const QString& title, const QString& body, bool sound, const QString& categoryIdentifier = {});

    // The body of the completion notice: the quoted preview, then the word count and duration.
    static QString transcriptionCompleteBody(const QString& text, int wordCount, double duration);

signals:
    void notificationsEnabledChanged();
    void soundEnabledChanged();

private:
    void post(const NotificationContent& content);
    void onActionInvoked(
        const QString& requestIdentifier, const QString& actionIdentifier, const QVariantMap& userInfo);

    UserNotifications& m_center;
    AppSettings& m_settings;
    Pasteboard& m_pasteboard;
    InstallUpdate m_installUpdate;
    bool m_notificationsEnabled = true;
    bool m_soundEnabled = true;
};
