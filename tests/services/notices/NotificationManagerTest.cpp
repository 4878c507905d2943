/*
 * Drives the notification manager against recording fakes and reads back what it posted. A notice
 * passes from a manager call through the enabled and sound switches into a request on the center.
 * A user's action travels the other way, from center.respond through the manager to the
 * pasteboard. The manager asks for permission when it is built, so the center has already recorded
 * that request when a test starts.
 */
#include "services/notices/NotificationManager.h"

#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/settings/AppSettings.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/RecordingUserNotifications.h"

#include <QSet>
#include <gtest/gtest.h>

class NotificationManagerTest : public testing::Test
{
protected:
    NotificationManagerTest()
    {
        settings = std::make_unique<AppSettings>(UserDefaults::standard(), keychain, env.clock());
        manager = std::make_unique<NotificationManager>(center, *settings, pasteboard);
    }

    // At least one notice must have been posted, as last() needs a non-empty list. Fetch it again
    // after each post, because a growing list may move its elements.
    const NotificationContent& lastContent() const { return center.requests.last().content; }

    TestEnvironment env;
    InMemoryKeychainStore keychain;
    RecordingUserNotifications center;
    std::unique_ptr<AppSettings> settings;
    FakePasteboard pasteboard;
    // Declared last so that it is destroyed first, while the center, settings and pasteboard it
    // was given still exist.
    std::unique_ptr<NotificationManager> manager;
};

TEST_F(NotificationManagerTest, RegistersTheCategoriesAndAsksOnceForPermission)
{
    EXPECT_EQ(center.authorizationRequests, 1);
    manager->registerNotificationCategories();
    manager->registerNotificationCategories();
    const QList<NotificationCategory> expected {
        { "TRANSCRIPTION_SUCCESS", { { "COPY_TEXT", "Copy to Clipboard", false } } },
        { "UPDATE_AVAILABLE", { { "INSTALL_UPDATE", "Install", true } } },
    };
    // A repeated registration hands over the full set again and is not swallowed as a duplicate.
    // The constructor registers nothing, or there would be three sets.
    ASSERT_EQ(center.categorySets.size(), 2);
    EXPECT_EQ(center.categorySets[0], expected);
    EXPECT_EQ(center.categorySets[1], expected);
}

TEST_F(NotificationManagerTest, CompletionNotice)
{
    // The fake refused permission at creation; notices go out all the same.
    manager->notifyTranscriptionComplete("Hello there", 2, 3.14);
    ASSERT_EQ(center.requests.size(), 1);
    const NotificationContent& content = lastContent();
    EXPECT_EQ(content.title, QStringLiteral("Transcription Complete"));
    EXPECT_EQ(content.body, QStringLiteral("\"Hello there\"\n2 words in 3.1s"));
    EXPECT_EQ(content.categoryIdentifier, QStringLiteral("TRANSCRIPTION_SUCCESS"));
    EXPECT_EQ(content.sound, NotificationSound::defaultSound);
    EXPECT_EQ(content.userInfo, QVariantMap({ { "transcribedText", "Hello there" } }));
}

TEST_F(NotificationManagerTest, CompletionBodyPreview)
{
    const QString fifty(50, u'a');
    // In UTF-16 the emoji takes four units, two for the hand and two for the skin tone. A cut
    // after 50 units would split it, while a cut after 50 visible characters keeps it whole and
    // drops "cd".
    const QString emoji = QString(49, u'b') + QStringLiteral("👍🏽") + QStringLiteral("cd");
    struct Case
    {
        QString text;
        int words;
        double duration;
        QString body;
    };
    // Fifty characters fit unchanged; the 51st is replaced by three dots. Durations are shown with
    // one decimal, so 0.04 becomes 0.0, and the word count has no singular form.
    const std::vector<Case> cases {
        { fifty, 1, 2.0, "\"" + fifty + "\"\n1 words in 2.0s" },
        { fifty + "z", 1, 2.0, "\"" + fifty + "...\"\n1 words in 2.0s" },
        // Characters are what the user sees: the skin-toned emoji is the 50th.
        { emoji, 1, 2.0, "\"" + QString(49, u'b') + QStringLiteral("👍🏽") + "...\"\n1 words in 2.0s" },
        { "anything", 0, 0.04, "\"anything\"\n0 words in 0.0s" },
        // Place markers in the dictated text are text, never filled in.
        { "50%2 off, %1 and %3", 5, 1.3, "\"50%2 off, %1 and %3\"\n5 words in 1.3s" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotificationManager::transcriptionCompleteBody(c.text, c.words, c.duration), c.body);

    // The cut applies to the body alone: userInfo keeps all 51 characters for the copy action.
    manager->notifyTranscriptionComplete(fifty + "z", 1, 2.0);
    EXPECT_EQ(lastContent().userInfo.value("transcribedText").toString(), fifty + "z");
}

TEST_F(NotificationManagerTest, FailureAndGeneralNotices)
{
    manager->notifyTranscriptionFailed("The microphone is busy.");
    EXPECT_EQ(lastContent().title, QStringLiteral("Transcription Failed"));
    EXPECT_EQ(lastContent().body, QStringLiteral("The microphone is busy."));
    EXPECT_EQ(lastContent().categoryIdentifier, QStringLiteral("TRANSCRIPTION_ERROR"));
    EXPECT_EQ(lastContent().sound, NotificationSound::defaultCriticalSound);
    EXPECT_TRUE(lastContent().userInfo.isEmpty());

    // The last argument asks for a sound; without it the notice is silent even though sounds are
    // enabled.
    manager->showNotification("No Speech Detected", "Try again.", false);
    EXPECT_EQ(lastContent().title, QStringLiteral("No Speech Detected"));
    EXPECT_EQ(lastContent().body, QStringLiteral("Try again."));
    EXPECT_TRUE(lastContent().categoryIdentifier.isEmpty());
    EXPECT_EQ(lastContent().sound, NotificationSound::none);
    manager->showNotification("T", "B", true);
    EXPECT_EQ(lastContent().sound, NotificationSound::defaultSound);

    // The switch silences failures too, which otherwise use the critical sound.
    manager->setSoundEnabled(false);
    manager->notifyTranscriptionFailed("x");
    EXPECT_EQ(lastContent().sound, NotificationSound::none);
}

TEST_F(NotificationManagerTest, NoSoundsWhenStartStopSoundsAreOff)
{
    // Changed after the manager was built, so the setting has to be followed at run time. It also
    // overrules the explicit request for a sound in the third notice.
    settings->setPlaySoundOnStartStop(false);
    manager->notifyTranscriptionComplete("a", 1, 1);
    manager->notifyTranscriptionFailed("b");
    manager->showNotification("c", "d", true);
    ASSERT_EQ(center.requests.size(), 3);
    for (const NotificationRequest& request : center.requests)
        EXPECT_EQ(request.content.sound, NotificationSound::none);
}

TEST_F(NotificationManagerTest, EachNoticeHasItsOwnIdentifier)
{
    manager->showNotification("Same", "Same", false);
    manager->showNotification("Same", "Same", false);
    // The fake still records the request it rejects, so three are expected.
    center.nextAddError = QStringLiteral("rejected");
    manager->showNotification("Same", "Same", false);
    ASSERT_EQ(center.requests.size(), 3);
    QSet<QString> identifiers;
    for (const NotificationRequest& request : center.requests) {
        // A UUID written with hyphens and without braces has 36 characters.
        EXPECT_EQ(request.identifier.size(), 36);
        identifiers.insert(request.identifier);
    }
    EXPECT_EQ(identifiers.size(), 3);
}

TEST_F(NotificationManagerTest, DisabledNotificationsPostNothing)
{
    manager->setNotificationsEnabled(false);
    manager->notifyTranscriptionComplete("a", 1, 1);
    manager->notifyTranscriptionFailed("b");
    manager->showNotification("c", "d", false);
    EXPECT_TRUE(center.requests.isEmpty());
    // Disabling holds back notices but not the registration of categories.
    manager->registerNotificationCategories();
    EXPECT_EQ(center.categorySets.size(), 1);
}

TEST_F(NotificationManagerTest, CopyActionCopiesTheWholeTranscript)
{
    // At 80 characters the text is longer than the preview, so copying from the notice body would
    // give a shortened string.
    const QString text = QString(80, u'x');
    manager->notifyTranscriptionComplete(text, 1, 1);
    center.respond(center.requests.last().identifier, "COPY_TEXT");
    EXPECT_EQ(pasteboard.calls, QStringList { "Pasteboard.setString(" + text + ")" });
    // A failure notice carries no transcript, so the same action leaves the pasteboard alone and
    // the count stays at 1.
    manager->notifyTranscriptionFailed("b");
    center.respond(center.requests.last().identifier, "COPY_TEXT");
    EXPECT_EQ(pasteboard.calls.size(), 1);
}
