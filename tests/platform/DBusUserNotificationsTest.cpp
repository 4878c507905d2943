/*
 * Drives the notification client against a fake notification service over a private session bus,
 * so each notice really crosses D-Bus. The fixture registers two categories, and its add() sends a
 * request and waits for the answer; tests then look at what the service recorded. Clicks go the
 * other way: the service invokes an action by notice id, and the client's actionInvoked signal
 * must name the matching request. The cases also cover a service that is gone, the limit on
 * remembered notices and the escaping of bodies.
 */
#include "platform/DBusUserNotifications.h"

#include "support/FakeNotificationService.h"
#include "support/PrivateSessionBus.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

class DBusUserNotificationsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The bus comes first, as both connections below are made from it. Service and client get
        // a named connection each, and the service must be registered before the client sends to
        // it.
        REQUIRE_PRIVATE_SESSION_BUS(bus);
        service = std::make_unique<FakeNotificationService>(bus->connect(QStringLiteral("notification-service")));
        ASSERT_TRUE(service->isRegistered());
        center = std::make_unique<DBusUserNotifications>(bus->connect(QStringLiteral("notification-client")));
        center->setNotificationCategories({
            { "TRANSCRIPTION_SUCCESS", { { "COPY_TEXT", "Copy to Clipboard", false } } },
            { "UPDATE_AVAILABLE", { { "INSTALL_UPDATE", "Install", true } } },
        });
    }
    void TearDown() override
    {
        // The objects go before the connections they were built on. Closing both by name leaves
        // the names free for the next test's SetUp.
        center.reset();
        service.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
    }

    // Adds the request and waits for the service's answer.
    std::optional<QString> add(const NotificationRequest& request)
    {
        // The answer arrives through the event loop, so a flag tells "answered without error" from
        // "not answered yet": both leave the error empty. After a time-out the result is still
        // nullopt, and the failed expectation is what marks the test.
        bool finished = false;
        std::optional<QString> error;
        center->add(request, [&](const std::optional<QString>& result) {
            finished = true;
            error = result;
        });
        EXPECT_TRUE(waitUntil([&] { return finished; }));
        return error;
    }

    // Not owned by the fixture, unlike the two objects below.
    PrivateSessionBus* bus = nullptr;
    std::unique_ptr<FakeNotificationService> service;
    std::unique_ptr<DBusUserNotifications> center;
};

TEST_F(DBusUserNotificationsTest, NotifyCarriesTheNoticeAndItsCategoryActions)
{
    const QVariantMap userInfo { { "transcribedText", "Hello there" } };
    EXPECT_EQ(add({ "REQ-1",
                  { "Transcription Complete", "\"Hello there\"\n2 words in 3.1s", NotificationSound::defaultSound,
                      "TRANSCRIPTION_SUCCESS", userInfo } }),
        std::nullopt);
    ASSERT_EQ(service->calls.size(), 1);
    const auto& call = service->calls[0];
    EXPECT_EQ(call.appName, QStringLiteral("Sayloren"));
    // In the desktop notification protocol, 0 asks for a new notice instead of replacing one, and
    // the time-out of -1 below leaves the duration to the server.
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.appIcon, QString());
    EXPECT_EQ(call.summary, QStringLiteral("Transcription Complete"));
    EXPECT_EQ(call.body, QStringLiteral("\"Hello there\"\n2 words in 3.1s"));
    // The protocol sends actions as one flat list, key then label, so one action makes two
    // strings.
    EXPECT_EQ(call.actions, QStringList({ "COPY_TEXT", "Copy to Clipboard" }));
    EXPECT_EQ(call.hints,
        QVariantMap({ { "desktop-entry", "com.sayloren.Sayloren" }, { "sound-name", "message-new-instant" } }));
    EXPECT_EQ(call.expireTimeout, -1);

    // The user's click comes back with the request and its user info.
    QStringList invoked;
    QObject::connect(center.get(), &UserNotifications::actionInvoked,
        [&](const QString& request, const QString& action, const QVariantMap& info) {
            invoked << request << action << info.value("transcribedText").toString();
        });
    service->invokeAction(call.id, "COPY_TEXT");
    ASSERT_TRUE(waitUntil([&] { return !invoked.isEmpty(); }));
    EXPECT_EQ(invoked, QStringList({ "REQ-1", "COPY_TEXT", "Hello there" }));
}

TEST_F(DBusUserNotificationsTest, SoundsAndCategoriesMapToHintsAndActions)
{
    struct Case
    {
        NotificationSound sound;
        QString category;
        QStringList actions;
        QVariantMap hints;
    };
    const std::vector<Case> cases {
        { NotificationSound::none, "", {},
            { { "desktop-entry", "com.sayloren.Sayloren" }, { "suppress-sound", true } } },
        // A category that is not registered carries no actions.
        { NotificationSound::defaultCriticalSound, "TRANSCRIPTION_ERROR", {},
            { { "desktop-entry", "com.sayloren.Sayloren" }, { "sound-name", "dialog-warning" } } },
        { NotificationSound::none, "UPDATE_AVAILABLE", { "INSTALL_UPDATE", "Install" },
            { { "desktop-entry", "com.sayloren.Sayloren" }, { "suppress-sound", true } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.category));
        // The service outlives each round, so its record is emptied to make calls[0] this case's
        // notice.
        service->calls.clear();
        EXPECT_EQ(add({ "REQ", { "T", "B", c.sound, c.category, {} } }), std::nullopt);
        ASSERT_EQ(service->calls.size(), 1);
        EXPECT_EQ(service->calls[0].actions, c.actions);
        EXPECT_EQ(service->calls[0].hints, c.hints);
    }
}

TEST_F(DBusUserNotificationsTest, AMissingServiceIsReportedNotHidden)
{
    // Destroying the fake leaves the bus running with nobody to answer, which must come back as an
    // error and not as silence.
    service.reset();
    EXPECT_NE(add({ "REQ", { "T", "B", NotificationSound::none, {}, {} } }), std::nullopt);

    bool answered = false;
    // Starts as true so that the final false can only have come from the callback.
    bool granted = true;
    center->requestAuthorization([&](bool result, const std::optional<QString>&) {
        answered = true;
        granted = result;
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_FALSE(granted);
}

TEST_F(DBusUserNotificationsTest, AnActionOnAnotherApplicationsNoticeIsIgnored)
{
    EXPECT_EQ(add({ "REQ", { "T", "B", NotificationSound::none, "TRANSCRIPTION_SUCCESS", {} } }), std::nullopt);
    int invoked = 0;
    QObject::connect(center.get(), &UserNotifications::actionInvoked, [&] { ++invoked; });
    // An id the service did not hand out in this test, standing for a notice some other program
    // sent.
    service->invokeAction(service->calls[0].id + 100, "COPY_TEXT");
    // A known notice afterwards proves the signal path is live, so the first was really dropped.
    service->invokeAction(service->calls[0].id, "COPY_TEXT");
    ASSERT_TRUE(waitUntil([&] { return invoked > 0; }));
    // Both signals come from one sender and arrive in order, so had the first been accepted, the
    // count would already be 2 here.
    EXPECT_EQ(invoked, 1);
}

TEST_F(DBusUserNotificationsTest, OnlyTheNewestNoticesAreRememberedWhenTheServerNeverClosesThem)
{
    const int kept = DBusUserNotifications::kMaximumRememberedNotices;
    // Runs to kept inclusive, which sends one notice more than the client remembers: REQ-0 has to
    // make room for the last one.
    for (int i = 0; i <= kept; ++i) {
        const QString request = QStringLiteral("REQ-%1").arg(i);
        EXPECT_EQ(add({ request, { "T", "B", NotificationSound::none, "TRANSCRIPTION_SUCCESS", {} } }), std::nullopt);
    }
    ASSERT_EQ(service->calls.size(), kept + 1);
    QStringList invoked;
    QObject::connect(center.get(), &UserNotifications::actionInvoked,
        [&](const QString& request, const QString&, const QVariantMap&) { invoked << request; });

    // The oldest was let go; the oldest of the newest few still answers.
    service->invokeAction(service->calls[0].id, "COPY_TEXT");
    // The click on REQ-1 follows the one on the forgotten REQ-0, so waiting for it also gives the
    // earlier click time to surface.
    service->invokeAction(service->calls[1].id, "COPY_TEXT");
    ASSERT_TRUE(waitUntil([&] { return !invoked.isEmpty(); }));
    EXPECT_EQ(invoked, QStringList { "REQ-1" });

    // A notice the server reports closed is let go at once.
    service->CloseNotification(service->calls[kept].id);
    service->invokeAction(service->calls[kept].id, "COPY_TEXT");
    // REQ-2 is the marker here: it is still remembered, and its arrival shows that the click on
    // the closed notice before it was dropped.
    service->invokeAction(service->calls[2].id, "COPY_TEXT");
    ASSERT_TRUE(waitUntil([&] { return invoked.size() > 1; }));
    EXPECT_EQ(invoked, (QStringList { "REQ-1", "REQ-2" }));
}

TEST_F(DBusUserNotificationsTest, BodiesStayPlainTextOnServersThatReadMarkup)
{
    // Besides markup characters the text holds "%2", which QString::arg would take for a place
    // marker, so the body must not pass through such a template unprotected.
    const QString body = QStringLiteral("a < b & c <a href=\"https://example.invalid\">update</a>\n50%2 off");
    const QString escaped = QStringLiteral(
        "a &lt; b &amp; c &lt;a href=&quot;https://example.invalid&quot;&gt;update&lt;/a&gt;\n50%2 off");
    struct Case
    {
        bool markup;
        // The capabilities are learnt from the authorization request, or asked for by the first notice.
        bool authorizedFirst;
        QString sentBody;
    };
    const std::vector<Case> cases {
        { true, false, escaped },
        { true, true, escaped },
        { false, false, body },
        { false, true, body },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "markup " << c.markup << ", authorized first " << c.authorizedFirst);
        service->calls.clear();
        // The count starts anew for each case, since the check at the end is for exactly one
        // request per client.
        service->capabilityRequests = 0;
        service->capabilities = { "actions", "body", "sound" };
        if (c.markup)
            service->capabilities << "body-markup";
        // A new client for each case: the old one remembers the capabilities it learnt, and the
        // markup setting has just changed.
        center = std::make_unique<DBusUserNotifications>(bus->connect(QStringLiteral("notification-client")));
        if (c.authorizedFirst) {
            bool answered = false;
            center->requestAuthorization([&](bool, const std::optional<QString>&) { answered = true; });
            ASSERT_TRUE(waitUntil([&] { return answered; }));
        }
        // The summary holds markup characters too but is expected unchanged in all four cases; the
        // escaping is for the body.
        EXPECT_EQ(add({ "REQ-1", { "Summary <b>&</b>", body, NotificationSound::none, {}, {} } }), std::nullopt);
        EXPECT_EQ(add({ "REQ-2", { "Second", body, NotificationSound::none, {}, {} } }), std::nullopt);
        ASSERT_EQ(service->calls.size(), 2);
        EXPECT_EQ(service->calls[0].summary, QStringLiteral("Summary <b>&</b>"));
        EXPECT_EQ(service->calls[0].body, c.sentBody);
        EXPECT_EQ(service->calls[1].body, c.sentBody);
        // Asked once, then remembered.
        EXPECT_EQ(service->capabilityRequests, 1);
    }
}
