/*
 * Builds user notices and hands them to the notification center, and carries out the actions a
 * user picks on them. The notify and show methods each fill a NotificationContent and pass it to
 * post(), where notices can be switched off as a whole. A category ties a notice to the actions
 * registered for it; an invoked action comes back through a signal to onActionInvoked, along with
 * the data the notice carried.
 */
#include "services/notices/NotificationManager.h"

#include "core/Identifiers.h"
#include "core/TextMetrics.h"
#include "platform/Pasteboard.h"
#include "platform/SystemLog.h"
#include "platform/UserNotifications.h"
#include "services/settings/AppSettings.h"

namespace {
const QString kSuccessCategory = QStringLiteral("TRANSCRIPTION_SUCCESS");
const QString kErrorCategory = QStringLiteral("TRANSCRIPTION_ERROR");
const QString kUpdateCategory = QStringLiteral("UPDATE_AVAILABLE");
const QString kCopyTextAction = QStringLiteral("COPY_TEXT");
const QString kInstallUpdateAction = QStringLiteral("INSTALL_UPDATE");
// The key under which a completion notice carries its text; writing and reading must use the same
// one, or the copy action does nothing.
const QString kTranscribedText = QStringLiteral("transcribedText");
constexpr int kPreviewLength = 50;
} // namespace

// Created on the first call and never deleted, so no destructor runs at exit, when the services it
// refers to may already be gone.
NotificationManager& NotificationManager::shared()
{
    // The session's own clipboard: on Wayland a copy made through XWayland by a window without the
    // focus may never reach other applications.
    static NotificationManager* manager
        = new NotificationManager(UserNotifications::shared(), AppSettings::shared(), Pasteboard::shared());
    return *manager;
}

NotificationManager::NotificationManager(
    UserNotifications& center, AppSettings& settings, Pasteboard& pasteboard, QObject* parent)
    : QObject(parent)
    , m_center(center)
    , m_settings(settings)
    , m_pasteboard(pasteboard)
{
    connect(&m_center, &UserNotifications::actionInvoked, this, &NotificationManager::onActionInvoked);
    // The answer changes nothing: notices are posted either way and the desktop decides.
    m_center.requestAuthorization([](bool granted, const std::optional<QString>& error) {
        // The callback captures nothing, so an answer that arrives after this object is gone does
        // no harm.
        if (error)
            debugPrint("Notification authorization failed: %s", qUtf8Printable(*error));
        else if (!granted)
            debugPrint("Notifications were not allowed");
    });
}

// Takes effect for later notices, as post() reads the flag each time; those already posted are not
// withdrawn.
void NotificationManager::setNotificationsEnabled(bool enabled)
{
    m_notificationsEnabled = enabled;
    emit notificationsEnabledChanged();
}

void NotificationManager::setSoundEnabled(bool enabled)
{
    m_soundEnabled = enabled;
    emit soundEnabledChanged();
}

// The constructor does not call this, so the owner has to. The action identifiers given here are
// the ones onActionInvoked compares with.
void NotificationManager::registerNotificationCategories()
{
    m_center.setNotificationCategories({
        { kSuccessCategory, { { kCopyTextAction, QStringLiteral("Copy to Clipboard"), false } } },
        { kUpdateCategory, { { kInstallUpdateAction, QStringLiteral("Install"), true } } },
    });
}

// Length is counted in graphemes, so an emoji or an accented letter is not cut in half. A text of
// 50 is shown whole; one of 51 becomes its first 50 and "...". With 12 words and a duration of
// 3.14 the second line reads "12 words in 3.1s". The word count is taken from the caller as given.
QString NotificationManager::transcriptionCompleteBody(const QString& text, int wordCount, double duration)
{
    const QString preview = TextMetrics::graphemeCount(text) <= kPreviewLength
        ? text
        : TextMetrics::graphemePrefix(text, kPreviewLength) + QStringLiteral("...");
    // One arg() call: the dictated text may hold "%1" or "%2", which a chained call would substitute again.
    return QStringLiteral("\"%1\"\n%2 words in %3s")
        .arg(preview, QString::number(wordCount), QString::asprintf("%.1f", duration));
}

void NotificationManager::notifyTranscriptionComplete(const QString& text, int wordCount, double duration)
{
    NotificationContent content;
    content.title = QStringLiteral("Transcription Complete");
    content.body = transcriptionCompleteBody(text, wordCount, duration);
    content.sound = m_settings.playSoundOnStartStop() ? NotificationSound::defaultSound : NotificationSound::none;
    content.categoryIdentifier = kSuccessCategory;
    // The notice carries the full text, since its body may hold only the preview and the copy
    // action must put all of it on the clipboard.
    content.userInfo.insert(kTranscribedText, text);
    post(content);
}

void NotificationManager::notifyTranscriptionFailed(const QString& message)
{
    NotificationContent content;
    content.title = QStringLiteral("Transcription Failed");
    content.body = message;
    // Both switches must be on for a sound, and it is the critical one, unlike the default sound
    // of the other notices.
    content.sound = m_soundEnabled && m_settings.playSoundOnStartStop() ? NotificationSound::defaultCriticalSound
                                                                        : NotificationSound::none;
    content.categoryIdentifier = kErrorCategory;
    post(content);
}

void NotificationManager::showNotification(
    const QString& title, const QString& body, bool sound, const QString& categoryIdentifier)
{
    NotificationContent content;
    content.title = title;
    content.body = body;
    // `sound` is only a request: with the start and stop sounds turned off in the settings, the
    // notice is silent even when it is true.
    content.sound
        = sound && m_settings.playSoundOnStartStop() ? NotificationSound::defaultSound : NotificationSound::none;
    content.categoryIdentifier = categoryIdentifier;
    post(content);
}

void NotificationManager::post(const NotificationContent& content)
{
    if (!m_notificationsEnabled)
        return;
    // Each request gets a new identifier, so a notice never shares one with an earlier notice. A
    // failure is only printed; callers do not learn of it.
    m_center.add({ Identifiers::newUuidString(), content }, [](const std::optional<QString>& error) {
        if (error)
            debugPrint("Notification request failed: %s", qUtf8Printable(*error));
    });
}

// The request identifier is not needed, because the text to copy travels in `userInfo`; the
// manager need not remember its notices. Unknown actions, and an install action before
// setInstallUpdate was called, are ignored.
void NotificationManager::onActionInvoked(const QString&, const QString& actionIdentifier, const QVariantMap& userInfo)
{
    if (actionIdentifier == kCopyTextAction && userInfo.contains(kTranscribedText))
        m_pasteboard.setString(userInfo.value(kTranscribedText).toString());
    else if (actionIdentifier == kInstallUpdateAction && m_installUpdate)
        m_installUpdate();
}
