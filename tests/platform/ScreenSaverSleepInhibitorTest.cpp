/*
 * Runs the sleep inhibitor against a fake screen saver service on a private session bus. The
 * inhibitor and the fake use the same bus, so a call made by one shows up in the other's call log
 * and list of held cookies. Each test creates its own fake, which lets it choose when the service
 * exists and whether it refuses.
 */
#include "platform/dbus/ScreenSaverSleepInhibitor.h"

#include "support/FakeScreenSaverService.h"
#include "support/PrivateSessionBus.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

class ScreenSaverSleepInhibitorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_SESSION_BUS(bus);
        inhibitor = std::make_unique<ScreenSaverSleepInhibitor>(bus->connect(kClientName));
    }
    void TearDown() override
    {
        // The inhibitor goes first because it was built on the connection that the next line
        // closes by name.
        inhibitor.reset();
        QDBusConnection::disconnectFromBus(kClientName);
    }

    const QString kClientName = QStringLiteral("screensaver-client");
    PrivateSessionBus* bus = nullptr;
    std::unique_ptr<ScreenSaverSleepInhibitor> inhibitor;
};

TEST_F(ScreenSaverSleepInhibitorTest, AHoldIsTakenUnderTheAppsNameAndGivenBackByItsCookie)
{
    FakeScreenSaverService service(bus->address());
    ASSERT_TRUE(service.isRegistered());

    const Expected<quint32> cookie = inhibitor->inhibit(QStringLiteral("Sayloren is dictating"));
    ASSERT_TRUE(cookie) << cookie.error().message.toStdString();
    EXPECT_EQ(service.heldCookies(), QList<uint>({ *cookie }));
    EXPECT_EQ(service.calls(),
        QStringList({ QStringLiteral("Inhibit(Sayloren, Sayloren is dictating) -> %1").arg(*cookie) }));

    inhibitor->uninhibit(*cookie);
    // The release is polled for, so the test does not depend on it having reached the service when
    // uninhibit returns.
    EXPECT_TRUE(waitUntil([&] { return service.heldCookies().isEmpty(); }));
    EXPECT_EQ(service.calls().last(), QStringLiteral("UnInhibit(%1)").arg(*cookie));
}

TEST_F(ScreenSaverSleepInhibitorTest, ARefusalOrAMissingServiceIsAnErrorThatNamesTheCause)
{
    {
        FakeScreenSaverService service(bus->address());
        ASSERT_TRUE(service.isRegistered());
        service.setRefusing(true);
        const Expected<quint32> refused = inhibitor->inhibit(QStringLiteral("Sayloren is dictating"));
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().message.contains(QStringLiteral("AccessDenied")))
            << refused.error().message.toStdString();
    }
    // The fake was destroyed at the end of the block above, so this call finds no owner of the
    // service name on the bus.
    const Expected<quint32> missing = inhibitor->inhibit(QStringLiteral("Sayloren is dictating"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.contains(QStringLiteral("ServiceUnknown")))
        << missing.error().message.toStdString();
}
