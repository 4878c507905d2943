/*
 * Checks what launching does to the preferences. The first test runs the launch-time services
 * twice against one preferences file and demands that the second run leaves its bytes untouched;
 * the Launch struct builds those services, and advancing the test clock lets delayed writes come
 * due. The second test stores values of the wrong type and reads them back through AppSettings.
 */
#include "core/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/notices/ErrorLogger.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "services/settings/OnboardingStateStore.h"
#include "services/text/ActiveBrowserInspector.h"
#include "services/updates/UpdateManager.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeBrowserTabReader.h"
#include "support/fakes/FakeWorkspace.h"
#include "support/fakes/LoopbackFeedAddresses.h"
#include "support/fakes/RecordingUrlOpener.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {
// The services a launch makes that read or write preferences, made in launch order.
struct Launch
{
    // Members are built in the order of their declaration below, not of this list. A service that
    // takes another member needs it declared earlier: opener before updates, and settings,
    // workspace and inspector before powerModes.
    Launch(Clock& clock, KeychainStore& keychain)
        : settings(UserDefaults::standard(), keychain, clock)
        , state(UserDefaults::standard(), clock)
        , onboarding(UserDefaults::standard(), QStringList { "sayloren" }, OnboardingStateStore::Environment {})
        , updates(UserDefaults::standard(), clock,
              Updater::Options { QUrl("http://127.0.0.1:9/feed.xml"), "1", LoopbackFeedAddresses::make() }, opener)
        , powerModes(UserDefaults::standard(), clock, workspace, inspector, settings, NotificationCenter::shared())
    {
        ErrorLogger::shared();
    }

    AppSettings settings;
    AppState state;
    OnboardingStateStore onboarding;
    RecordingUrlOpener opener;
    UpdateManager updates;
    FakeWorkspace workspace;
    FakeBrowserTabReader reader;
    ActiveBrowserInspector inspector { workspace, reader };
    PowerModeManager powerModes;
};

// A file that cannot be opened gives an empty array, which a caller cannot tell from an empty
// file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

TEST(StartupPreferencesTest, ALaunchWithNothingToChangeLeavesThePreferencesFileAlone)
{
    TestEnvironment env;
    InMemoryKeychainStore keychain;
    const QString file = env.path("config/Sayloren/preferences.json");
    {
        Launch first(env.clock(), keychain);
        // Moves past the write delay while the services still exist, so that what they changed is
        // written as in a running app.
        env.clock().advance(UserDefaults::kWriteDelayMs);
    }
    env.relaunch();
    const QJsonObject stored = QJsonDocument::fromJson(readFile(file)).object();
    // Guards the rest of the test: had the first launch written nothing, the object would be empty
    // and there would be nothing to compare.
    ASSERT_TRUE(stored.value("hasLaunchedBefore").toBool());

    // The same values in compact form, unlike what the store writes: any write would show.
    const QByteArray compact = QJsonDocument(stored).toJson(QJsonDocument::Compact);
    {
        // The block closes the file, and so flushes it, before the relaunch below.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(compact);
    }
    env.relaunch();
    {
        Launch second(env.clock(), keychain);
        env.clock().advance(UserDefaults::kWriteDelayMs);
    }
    env.relaunch();
    // Bytes are compared, not parsed values, because rewriting equal values in another layout must
    // fail as well.
    EXPECT_EQ(readFile(file), compact);
}

// A value of another type than its setting reads as absent, so the setting's default applies.
TEST(StartupPreferencesTest, StoredValuesOfTheWrongTypeReadAsTheDefault)
{
    TestEnvironment env;
    InMemoryKeychainStore keychain;
    UserDefaults& defaults = UserDefaults::standard();
    // This value has its proper type; the four after it do not.
    defaults.setBool("hasLaunchedBefore", true);
    defaults.setBool("customEndpointBaseURL", false);
    defaults.setDouble("enhancementUserID", 3.5);
    defaults.setInteger("localEnhancementModel", 7);
    defaults.setBool("recordingMode", true);

    AppSettings settings(defaults, keychain, env.clock());
    EXPECT_EQ(settings.customEndpointBaseURL(), "http://localhost:1234/v1");
    EXPECT_EQ(settings.localEnhancementModel(), "llama3.2:1b");
    EXPECT_EQ(settings.recordingMode(), RecordingMode::pushToTalk);
    // A fresh identifier replaces the number, as when none was stored.
    EXPECT_EQ(settings.enhancementUserID().size(), 36);
    EXPECT_EQ(defaults.string("enhancementUserID"), settings.enhancementUserID());
}
