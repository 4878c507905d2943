/*
 * Tests the About tab at two levels: the text functions by themselves, then a real view driven by
 * a real UpdateManager. The fixture supplies the manager with a settable clock, a loopback feed
 * server, a recording URL opener and a list that collects its notices. A click on the view's
 * button goes through the manager to the feed, and the outcome comes back as a changed label, a
 * checkFinished signal and, when the feed answers, a notice. Each test creates its manager before
 * the view, because the view works on a reference to it.
 */
#include "ui/settings/AboutSettingsView.h"

#include "core/MediumDate.h"
#include "platform/UserDefaults.h"
#include "services/updates/UpdateManager.h"
#include "support/LocalHttpServer.h"
#include "support/QtWarnings.h"
#include "support/SignalCounter.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/fakes/LoopbackFeedAddresses.h"
#include "support/fakes/RecordingUrlOpener.h"
#include "ui/settings/AboutSettingsViewModel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(AboutSettingsViewModel, VersionAndLastCheckTexts)
{
    EXPECT_EQ(AboutSettingsViewModel::versionText("1.4.2 (87)"), "Version 1.4.2 (87)");
    EXPECT_EQ(AboutSettingsViewModel::versionText(UpdateManager::currentVersion({})), "Version Unknown");

    // A missing time and an invalid QDateTime both mean that no check has happened, so neither
    // gives a text.
    EXPECT_EQ(AboutSettingsViewModel::lastCheckedText(std::nullopt), std::nullopt);
    EXPECT_EQ(AboutSettingsViewModel::lastCheckedText(QDateTime()), std::nullopt);

    struct Case
    {
        QLocale locale;
        const char* dateFormat;
        const char* date;
    };
    // One date in three locales: the order of day and month, the punctuation and the month's short
    // name vary, while the day stays unpadded (5, not 05).
    const Case cases[] = {
        { QLocale(QLocale::English, QLocale::UnitedStates), "MMM d, yyyy", "Mar 5, 2026" },
        { QLocale(QLocale::German, QLocale::Germany), "d. MMM yyyy", "5. März 2026" },
        { QLocale(QLocale::English, QLocale::UnitedKingdom), "d MMM yyyy", "5 Mar 2026" },
    };
    const QDateTime check(QDate(2026, 3, 5), QTime(9, 41));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(mediumDateFormat(c.locale), c.dateFormat);
        const std::optional<QString> text = AboutSettingsViewModel::lastCheckedText(check, c.locale);
        ASSERT_TRUE(text.has_value());
        // Only the start is compared, since the time after the comma is written in the locale's
        // own way. fromUtf8 is needed for the "ä" in "März".
        EXPECT_TRUE(text->startsWith(QStringLiteral("Last checked %1, ").arg(QString::fromUtf8(c.date))))
            << text->toStdString();
        EXPECT_TRUE(text->contains("9:41") || text->contains("09:41")) << text->toStdString();
    }
}

class AboutSettingsViewTest : public testing::Test
{
protected:
    AboutSettingsViewTest()
    {
        server.serveFile("/same.xml", SAYLOREN_TEST_DATA_DIR "/appcast/same.xml", "application/rss+xml");
    }

    std::unique_ptr<UpdateManager> makeManager(const QUrl& feed)
    {
        // The clock, the opener and the notice lambda all belong to the fixture, so the manager
        // must not outlive it. Tests keep it in a local variable, which is destroyed first.
        auto manager = std::make_unique<UpdateManager>(UserDefaults::standard(), env.clock(),
            Updater::Options { feed, "87", LoopbackFeedAddresses::make() }, opener);
        manager->setNoticePoster([this](const UpdateNotice& notice) { notices.append(notice); });
        return manager;
    }

    // Declared first, so the environment is built before the other members and destroyed after
    // them.
    TestEnvironment env { TestEnvironment::Settings::leftOut };
    LocalHttpServer server;
    RecordingUrlOpener opener;
    QList<UpdateNotice> notices;
};

TEST_F(AboutSettingsViewTest, ShowsTheApplicationAndTheUpdatersStateAndAsksItToCheck)
{
    auto manager = makeManager(server.url("/same.xml"));
    AboutSettingsView view(*manager);
    QStringList texts;
    // Labels without text are skipped, and the rest are compared in the order findChildren returns
    // them, so moving a label in the view can fail this test.
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    EXPECT_EQ(texts,
        (QStringList { "Sayloren", "Version " + UpdateManager::currentVersion(),
            "Sayloren runs Whisper local transcription engines on your device, ensuring maximum privacy and instant "
            "speed.",
            "Updates" }));
    // No check yet: the row holds the button alone.
    EXPECT_TRUE(view.lastCheckedLabel()->isHidden());
    EXPECT_TRUE(view.automaticUpdatesToggle()->isChecked());
    EXPECT_EQ(view.checkForUpdatesButton()->text(), "Check for Updates…");

    env.clock().advance(60 * 1000 * 7);
    view.checkForUpdatesButton()->click();
    // The label already shows the time here, before any reply is awaited: it records when the
    // check was started, not when it ended.
    EXPECT_TRUE(view.checkForUpdatesButton()->isEnabled());
    EXPECT_FALSE(view.lastCheckedLabel()->isHidden());
    EXPECT_EQ(view.lastCheckedLabel()->text(), AboutSettingsViewModel::lastCheckedText(env.clock().now()));
    // Attached after the click, which works because the result arrives only once waitFor lets
    // events run.
    SignalCounter finished(manager.get(), &UpdateManager::checkFinished);
    ASSERT_TRUE(finished.waitFor(1));
    // Stops the test here if the list is empty, as the next line reads its first entry.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].title, "You're Up to Date");

    // A later check moves the time on.
    env.clock().advance(3 * 60 * 1000);
    view.checkForUpdatesButton()->click();
    EXPECT_EQ(view.lastCheckedLabel()->text(), AboutSettingsViewModel::lastCheckedText(env.clock().now()));
    // The counter keeps its total, so the second check is awaited as 2, not 1.
    ASSERT_TRUE(finished.waitFor(2));

    view.resize(560, 320);
    view.show();
    const QImage image = view.grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, "settings-about").isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
}

TEST_F(AboutSettingsViewTest, TheSymbolFollowsAThemeChange)
{
    auto manager = makeManager(LocalHttpServer::unreachableUrl("/appcast.xml"));
    AboutSettingsView view(*manager);
    // Returns the colour of the first fully opaque pixel in any label's pixmap. Half-transparent
    // edge pixels are passed over because their colour is less exact, and a label without a pixmap
    // gives an empty image, so its loops don't run. The fallback of 0 has zero alpha and can't
    // equal an opaque colour.
    const auto symbolColour = [&view] {
        for (QLabel* label : view.findChildren<QLabel*>()) {
            const QImage image = label->pixmap().toImage();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) == 255)
                        return QColor(image.pixel(x, y)).rgb();
        }
        return QRgb(0);
    };
    QPalette dark = view.palette();
    dark.setColor(QPalette::Highlight, QColor(10, 132, 255));
    // Qt delivers the palette change during this call, so the symbol can be read straight
    // afterwards.
    view.setPalette(dark);
    EXPECT_EQ(symbolColour(), QColor(10, 132, 255).rgb());
}

TEST_F(AboutSettingsViewTest, TheSwitchGoesThroughTheManagerAndItsChoiceOutlivesTheTabAndARestart)
{
    // Not the first launch, which would switch automatic checks on again.
    UserDefaults::standard().setBool("hasLaunchedBefore", true);
    const QUrl feed = LocalHttpServer::unreachableUrl("/appcast.xml");
    auto manager = makeManager(feed);
    // The click below flips the switch, so it turns checks off only if they start out on.
    ASSERT_TRUE(manager->automaticUpdatesEnabled());
    {
        AboutSettingsView view(*manager);
        view.automaticUpdatesToggle()->click();
        EXPECT_FALSE(manager->automaticUpdatesEnabled());
        EXPECT_FALSE(manager->isScheduled());
        EXPECT_FALSE(view.automaticUpdatesToggle()->isChecked());
    }
    // The tab made again, then after a restart.
    EXPECT_FALSE(AboutSettingsView(*manager).automaticUpdatesToggle()->isChecked());
    // The old manager goes before the relaunch, so the new one can know the choice only from the
    // stored defaults.
    manager.reset();
    env.relaunch();
    manager = makeManager(feed);
    AboutSettingsView view(*manager);
    EXPECT_FALSE(view.automaticUpdatesToggle()->isChecked());

    // The manager's own change shows in an open tab.
    manager->setAutomaticUpdates(true);
    EXPECT_TRUE(view.automaticUpdatesToggle()->isChecked());

    // A check of a feed that cannot be reached still counts as a check.
    ExpectQtWarning failure("Update check failed");
    view.checkForUpdatesButton()->click();
    EXPECT_FALSE(view.lastCheckedLabel()->isHidden());
    SignalCounter finished(manager.get(), &UpdateManager::checkFinished);
    ASSERT_TRUE(finished.waitFor(1));
    EXPECT_EQ(failure.matched(), 1);
}

} // namespace
