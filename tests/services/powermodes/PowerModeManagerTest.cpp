/*
 * Checks which power mode is chosen for the application in front or the address in its browser,
 * and what the choice writes. A detection asks the fake workspace for the front application and,
 * for a browser that can answer, the fake reader for the address; the chosen mode is then written
 * into the settings, counted in the stored list and announced through the notification center.
 * Modes and flags live in the user defaults, so making a new manager over them acts as a restart.
 * The model manager is a process-wide pointer that each fixture sets and clears; the second
 * fixture puts the real service there to test which providers a mode may use.
 */
#include "services/powermodes/PowerModeManager.h"

#include "core/Clock.h"
#include "platform/HubClient.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/models/ModelManagerService.h"
#include "services/models/SpeechModelCatalog.h"
#include "services/notices/ErrorLogger.h"
#include "services/settings/AppSettings.h"
#include "services/text/ActiveBrowserInspector.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAudioModelPackage.h"
#include "support/fakes/FakeBrowserTabReader.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakeWorkspace.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

const QString kParakeet = QStringLiteral("parakeet-tdt-0.6b-v3");
const QString kGroqTurbo = QStringLiteral("groq-whisper-large-v3-turbo");
const QString kChrome = QStringLiteral("com.google.Chrome");

// Builds a mode that takes part in matching unless a test switches it off. Each call draws a new
// id, so two modes with equal arguments are still different modes. What is not set here keeps the
// default of PowerMode, and the tests change single fields from there.
PowerMode profile(const QString& name, qint64 priority, QStringList apps, QStringList websites = {})
{
    PowerMode m;
    m.id = QUuid::createUuid();
    m.name = name;
    m.emoji = "🔧";
    m.priority = priority;
    m.appBundleIdentifiers = std::move(apps);
    m.websitePatterns = std::move(websites);
    m.dateCreated = m.dateModified = QDateTime(QDate(2025, 6, 1), QTime(9, 0), Qt::UTC);
    return m;
}

const PowerMode& preset(const QString& name)
{
    for (const PowerMode& m : PowerMode::presets()) {
        if (m.name == name)
            return m;
    }
    // An unknown name throws, so a renamed preset stops the test at the lookup instead of
    // comparing against an empty mode.
    throw std::logic_error("no such preset");
}

} // namespace

// Holds the fakes, the settings and one manager at a time. The members are ordered by use: the
// settings need the keychain and the clock, and the manager needs the settings, the workspace and
// the inspector. They are destroyed in the reverse order, so the manager goes before everything it
// was given.
class PowerModeManagerTest : public testing::Test
{
protected:
    PowerModeManagerTest()
    {
        // The speech catalog with no cloud key stored, unless a test stores one.
        models.setAvailableModels(SpeechModelCatalog::builtInModels());
        // The shared pointer is not owned; it points at a member of this fixture and must be
        // replaced or cleared before that member goes.
        ModelManager::setShared(&models);
        NotificationCenter::shared().addObserver(
            PowerModeManager::changedNotification, &observing, [this](const Notification& n) {
                // A notice without an object is kept as an empty entry. The tests tell the two
                // kinds apart by this: a mode was applied, or the current one was dropped.
                const QVariant object = n.userInfo.value(PowerModeManager::notificationObjectKey);
                posts.append(object.isValid() ? std::optional(object.value<PowerMode>()) : std::nullopt);
            });
    }

    // The body of a destructor runs before the members are destroyed, so the pointer is cleared
    // while the fake still exists.
    ~PowerModeManagerTest() override { ModelManager::setShared(nullptr); }

    UserDefaults& defaults() { return UserDefaults::standard(); }

    // The user switched AI enhancement on once, so the hosted service is one they chose.
    void setUpHostedService()
    {
        // Having been switched on once is what counts. The earlier value is put back, so a test
        // that checks the flag afterwards finds it as it was.
        const bool was = settings->aiEnhancementEnabled();
        settings->setAiEnhancementEnabled(true);
        settings->setAiEnhancementEnabled(was);
    }

    PowerModeManager& create()
    {
        // The old manager must go first. Without this line the new one would be built before the
        // assignment released the old one, and for that time two managers would work on the same
        // defaults and workspace.
        manager.reset();
        manager = std::make_unique<PowerModeManager>(
            defaults(), env.clock(), workspace, inspector, *settings, NotificationCenter::shared());
        return *manager;
    }

    // A manager holding only `modes`, as if the user had made them.
    PowerModeManager& createWith(const QList<PowerMode>& modes)
    {
        // The list has to be stored before the manager is made, which reads it at its start. With
        // nothing stored the manager would take the presets instead.
        storeList(modes);
        return create();
    }

    void storeList(const QList<PowerMode>& modes)
    {
        // Writing and reading must use the same date encoding, or the dates would not come back as
        // they were.
        defaults().setData(PowerModeManager::storageKey,
            QJsonDocument(PowerMode::encodeList(modes, PowerMode::DateEncoding::referenceSeconds)).toJson());
    }

    QList<PowerMode> storedList()
    {
        const auto bytes = defaults().data(PowerModeManager::storageKey);
        // A missing list and one that cannot be decoded both come back empty, so a comparison with
        // the expected modes fails in either case.
        if (!bytes)
            return {};
        auto decoded = PowerMode::decodeList(*bytes, PowerMode::DateEncoding::referenceSeconds);
        return decoded ? decoded.value() : QList<PowerMode> {};
    }

    // Sets what a detection will find in front. Tests pair it with detect(); they use
    // workspace.activate() where the announcement of a switch and the delay after it are the
    // subject.
    void front(const QString& bundleIdentifier)
    {
        workspace.setFrontmostApplication(FakeWorkspace::application(bundleIdentifier));
    }

    // Waits until the detection is finished, so its settings and notices can be checked on the
    // next line. It needs a manager, and a test that holds back the browser's answer starts the
    // detection itself instead.
    void detect() { await(manager->detectAndApplyPowerMode()); }

    std::optional<QString> currentName() const
    {
        const auto& current = manager->currentPowerMode();
        return current ? std::optional(current->name) : std::nullopt;
    }

    TestEnvironment env;
    InMemoryKeychainStore keychain;
    FakeWorkspace workspace;
    FakeBrowserTabReader reader;
    ActiveBrowserInspector inspector { workspace, reader };
    FakeModelManager models;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings>(defaults(), keychain, env.clock());
    std::unique_ptr<PowerModeManager> manager;
    QList<std::optional<PowerMode>> posts;
    // The shared center outlives the test; the observer goes with this object, before what it fills.
    QObject observing;
};

TEST_F(PowerModeManagerTest, FirstStartStoresThePresetsAndSwitchesTheFeatureOn)
{
    create();
    // With nothing stored, the start takes the presets, stores them and stores both flags as true.
    EXPECT_EQ(manager->powerModes(), PowerMode::presets());
    EXPECT_EQ(storedList(), PowerMode::presets());
    EXPECT_TRUE(manager->isEnabled());
    EXPECT_TRUE(manager->isAutoSwitchEnabled());
    EXPECT_EQ(defaults().value(PowerModeManager::enabledKey), QJsonValue(true));
    EXPECT_EQ(defaults().value(PowerModeManager::autoSwitchKey), QJsonValue(true));

    // Stored flags are read by their Boolean reading, and a change of auto-switch survives a restart.
    defaults().setString(PowerModeManager::enabledKey, "0");
    // The text "0" was written behind the back of the running manager. The next start must read it
    // as false and not take it for a flag that was never set.
    manager->setAutoSwitchEnabled(false);
    create();
    EXPECT_FALSE(manager->isEnabled());
    EXPECT_FALSE(manager->isAutoSwitchEnabled());
    EXPECT_EQ(manager->powerModes(), PowerMode::presets()); // the same ids as stored the first time
}

TEST_F(PowerModeManagerTest, UnreadableStoredListIsKeptAsideBeforeThePresetsReplaceIt)
{
    // One required key is missing, which makes the whole list unreadable although the rest of the
    // mode is intact. The command is added so that the copy can be shown to keep what the user had
    // entered.
    QJsonObject withoutRequiredKey
        = profile("Mine", 10, { "com.example.app" }).toJson(PowerMode::DateEncoding::referenceSeconds);
    withoutRequiredKey.insert("postTranscriptionCommand", "notify-send done");
    withoutRequiredKey.remove("useShiftReturn");
    const QByteArray missingKey = QJsonDocument(QJsonArray { withoutRequiredKey }).toJson();

    // Three ways to be unreadable: valid JSON without a required key, data that is no JSON, and a
    // value that was not stored as data.
    const QJsonValue unreadableValues[] = {
        UserDefaults::taggedData(missingKey), UserDefaults::taggedData("not json at all"),
        QJsonArray { 1, 2 }, // some other writer's plain value
    };
    int round = 0;
    for (const QJsonValue& unreadable : unreadableValues) {
        SCOPED_TRACE(round);
        // The clock moves by 1, 2 and then 3 seconds, so each copy is made at a time of its own.
        // From here on the round counts from 1.
        env.clock().advance(1000 * ++round);
        defaults().setValue(PowerModeManager::storageKey, unreadable);
        create();
        EXPECT_EQ(manager->powerModes(), PowerMode::presets());
        EXPECT_EQ(storedList(), PowerMode::presets());
        // The first copy has the plain key; later, different ones go under dated keys and overwrite none.
        const QStringList copies
            = defaults().keys().filter(QRegularExpression("^" + PowerModeManager::corruptDataKey + "(-\\d+)*$"));
        // The pattern takes the plain key and any key that adds groups of a dash and digits, so
        // the third round must find three copies.
        EXPECT_EQ(copies.size(), round);
        QStringList holding;
        // Whole values are compared, so exactly one copy must hold this round's value, unchanged.
        for (const QString& copy : copies) {
            if (defaults().value(copy) == unreadable)
                holding << copy;
        }
        ASSERT_EQ(holding.size(), 1);
        // Both sides are truth values: in round 1 the copy must be under the plain key, and in
        // later rounds it must not be.
        EXPECT_EQ(holding[0] == PowerModeManager::corruptDataKey, round == 1);
    }
    // The user's profile, hook included, can be recovered from the first copy.
    EXPECT_EQ(defaults().data(PowerModeManager::corruptDataKey), missingKey);

    // An unreadable value found again, at any later launch, is not copied a second time.
    const QStringList keysAfterCopies = defaults().keys();
    // Two passes over three values make six more starts. Each value already has its copy, so the
    // set of keys must stay the same although the clock moves on every time.
    for (int launch = 0; launch < 2; ++launch) {
        for (const QJsonValue& unreadable : unreadableValues) {
            env.clock().advance(1000);
            defaults().setValue(PowerModeManager::storageKey, unreadable);
            create();
        }
    }
    // The keys are joined into one text so that a failure prints them.
    EXPECT_EQ(defaults().keys().join(", ").toStdString(), keysAfterCopies.join(", ").toStdString());

    // A readable list is left alone and nothing is set aside.
    const QStringList keysBefore = defaults().keys();
    createWith({ profile("Mine", 10, { "com.example.app" }) });
    EXPECT_EQ(manager->powerModes().size(), 1);
    EXPECT_EQ(defaults().keys().size(), keysBefore.size());
}

TEST_F(PowerModeManagerTest, MailInFrontAppliesTheEmailProfileOnce)
{
    // The email preset asks for the hosted enhancement model, which a mode may switch on only
    // after the user has chosen that service.
    setUpHostedService();
    create();
    // Set to the opposite of what the preset wants, so that the false below can only come from the
    // applied mode.
    settings->setAutoSendEnabled(true);
    front("com.apple.mail");
    detect();

    ASSERT_EQ(currentName(), "Email & Documents");
    EXPECT_TRUE(settings->aiEnhancementEnabled());
    EXPECT_EQ(settings->selectedEnhancementModel(), "sayloren-hosted");
    EXPECT_EQ(settings->customEnhancementPrompt(), *preset("Email & Documents").customEnhancementPrompt);
    EXPECT_FALSE(settings->autoSendEnabled());
    EXPECT_EQ(defaults().value("autoSendEnabled"), QJsonValue(false));
    EXPECT_EQ(settings->defaultTranscriptionModel(), kParakeet);
    ASSERT_EQ(posts.size(), 1);
    ASSERT_TRUE(posts[0].has_value());
    EXPECT_EQ(posts[0]->id, preset("Email & Documents").id);

    // The stored list keeps the order of the presets, and this one is third. Applying it raised
    // the count and set the date to the time of the clock, in storage and not just in memory.
    const PowerMode stored = storedList()[2];
    EXPECT_EQ(stored.useCount, 1);
    EXPECT_EQ(stored.dateModified, env.clock().now());

    // Same front application again: nothing applied, counted or posted, even after a user change.
    settings->setAutoSendEnabled(true);
    env.clock().advance(60'000);
    detect();
    EXPECT_EQ(posts.size(), 1);
    EXPECT_EQ(storedList()[2].useCount, 1);
    EXPECT_TRUE(settings->autoSendEnabled());
}

TEST_F(PowerModeManagerTest, AppliedSettingsPerProfile)
{
    // One mode with the settings expected after it was applied. Each round starts from the same
    // user values, so an expected value equal to one of those means that the mode left it alone.
    struct Case
    {
        const char* label;
        PowerMode mode;
        QString model;
        bool enhancement;
        QString enhancementModel;
        QString prompt;
        bool autoSend;
    };
    PowerMode emptyCloud = profile("Empty cloud id", 1, { "com.example.app" });
    // An empty cloud id names no model, and without useWhisper the size word does not count
    // either, so the user's model stays.
    emptyCloud.cloudModelId = "";
    emptyCloud.useWhisper = false;
    emptyCloud.whisperModelSize = "base"; // ignored without useWhisper
    PowerMode sizeOnly = profile("Size word", 1, { "com.example.app" });
    sizeOnly.cloudModelId = "";
    sizeOnly.useWhisper = true;
    // With useWhisper set and no cloud id, the size word counts, and the expected model is
    // kParakeet.
    sizeOnly.whisperModelSize = "small";
    PowerMode retiredCloud = profile("Retired cloud id", 1, { "com.example.app" });
    // The blanks around the id must not matter: this value has to end as kParakeet.
    retiredCloud.cloudModelId = " parakeet\t";
    retiredCloud.aiEnhancementEnabled = true; // no model, no prompt: those stay

    const QString userModel = "openai_whisper-small.en";
    // Tells the fake that this cloud model may be used, which the "Slack Messages" case relies on.
    models.usableModelIds.insert(kGroqTurbo); // its key is stored
    const Case cases[] = {
        { "Slack", preset("Slack Messages"), kGroqTurbo, true, "sayloren-hosted",
            *preset("Slack Messages").customEnhancementPrompt, true },
        { "Quick Notes", preset("Quick Notes"), kParakeet, false, "gemini-2.5-flash", "my prompt", false },
        { "Empty cloud id", emptyCloud, userModel, false, "gemini-2.5-flash", "my prompt", false },
        { "Size word", sizeOnly, kParakeet, false, "gemini-2.5-flash", "my prompt", false },
        { "Retired cloud id", retiredCloud, kParakeet, true, "gemini-2.5-flash", "my prompt", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The settings are shared by all rounds and keep what the last mode wrote, so every value
        // is put back first.
        settings->setDefaultTranscriptionModel(userModel);
        // This also counts as choosing the hosted service, which the first case needs for its
        // enhancement model.
        settings->setAiEnhancementEnabled(true);
        settings->setSelectedEnhancementModel("gemini-2.5-flash");
        settings->setCustomEnhancementPrompt("my prompt");
        // Starts from the opposite of the expected value, so that leaving the setting alone would
        // fail the case.
        settings->setAutoSendEnabled(!c.autoSend);
        // The last three cases use the same application. A new manager has no earlier detection,
        // so it does not skip them as an application it has already seen.
        createWith({ c.mode });
        front(c.mode.appBundleIdentifiers.first());
        detect();
        ASSERT_EQ(currentName(), c.mode.name);
        EXPECT_EQ(settings->defaultTranscriptionModel(), c.model);
        EXPECT_EQ(settings->aiEnhancementEnabled(), c.enhancement);
        EXPECT_EQ(settings->selectedEnhancementModel(), c.enhancementModel);
        // Where enhancement ends switched off, the user's model and prompt are expected to stay,
        // ready for the next time it is switched on.
        EXPECT_EQ(settings->customEnhancementPrompt(), c.prompt);
        EXPECT_EQ(settings->autoSendEnabled(), c.autoSend);
    }
}

TEST_F(PowerModeManagerTest, LanguageIsSetWhileTheEarlierModelIsStillTheDefault)
{
    PowerMode german = profile("German", 1, { "com.example.app" });
    german.preferredLanguage = "de";
    german.cloudModelId = kGroqTurbo;
    models.usableModelIds.insert(kGroqTurbo);
    // The earlier default is fixed here because its id becomes part of the key checked below.
    settings->setDefaultTranscriptionModel(kParakeet);
    createWith({ german });
    front("com.example.app");
    detect();
    EXPECT_EQ(settings->preferredLanguage(), "de");
    EXPECT_EQ(settings->defaultTranscriptionModel(), kGroqTurbo);
    // The language setter marks the model that was the default when it ran.
    EXPECT_TRUE(defaults().boolValue("languageOverriddenFor_" + kParakeet));
    // If the mode wrote its model before its language, the mark would land on this model instead.
    EXPECT_FALSE(defaults().contains("languageOverriddenFor_" + kGroqTurbo));
}

TEST_F(PowerModeManagerTest, MatchingByApplicationWebsitePriorityAndUseCount)
{
    // An empty address means that the browser gives none, and an empty expected name means that no
    // mode may be chosen.
    struct Case
    {
        const char* label;
        QList<PowerMode> modes;
        QString frontApp;
        std::optional<QUrl> address;
        std::optional<QString> expected;
    };
    PowerMode low = profile("Low", 10, { "com.example.app" });
    PowerMode high = profile("High", 20, { "com.example.app" });
    PowerMode used = profile("Used", 10, { "com.example.app" });
    // Same priority as "Low" with a count of 3 against 0, and listed after it, so only the count
    // can make it win.
    used.useCount = 3;
    PowerMode disabled = profile("Disabled", 99, { "com.example.app" });
    // Its priority of 99 would beat "Low" with 10 if being switched off did not rule it out.
    disabled.isEnabled = false;
    PowerMode slackWeb = profile("Slack web", 5, {}, { "*.slack.com" });
    PowerMode mailWeb = profile("Mail web", 5, {}, { "outlook.com" });
    // The first pattern cannot be compiled and the second fits. The mode must still be found,
    // which shows that the bad pattern is skipped and not the whole mode.
    PowerMode broken = profile("Broken", 50, {}, { "(unclosed", "*.slack.com" });
    // Matches the browser itself with priority 1, against 5 for the website mode. Priority decides
    // across both kinds of match, so an application match does not come first by its kind.
    PowerMode browserApp = profile("Chrome itself", 1, { kChrome });

    const Case cases[] = {
        { "higher priority wins", { low, high }, "com.example.app", {}, "High" },
        { "equal priority: higher use count", { low, used }, "com.example.app", {}, "Used" },
        { "equal priority and count: list order", { low, profile("Low too", 10, { "com.example.app" }) },
            "com.example.app", {}, "Low" },
        { "disabled profiles never match", { disabled, low }, "com.example.app", {}, "Low" },
        { "bundle ids compare case-sensitively", { low }, "com.Example.app", {}, std::nullopt },
        { "subdomain of a wildcard pattern", { slackWeb }, kChrome, QUrl("https://acme.slack.com/messages"),
            "Slack web" },
        { "bare domain does not match a wildcard", { slackWeb }, kChrome, QUrl("https://slack.com/"), std::nullopt },
        { "upper-case address", { slackWeb }, kChrome, QUrl("HTTPS://ACME.SLACK.COM/MESSAGES"), "Slack web" },
        // Patterns are searched for in the whole address, path and query included, not only in the host.
        { "exact pattern anywhere in the address", { mailWeb }, kChrome,
            QUrl("https://example.org/login?next=outlook.com"), "Mail web" },
        { "an uncompilable pattern is skipped", { broken }, kChrome, QUrl("https://acme.slack.com/"), "Broken" },
        { "website match outranks a lower app match", { browserApp, slackWeb }, kChrome,
            QUrl("https://acme.slack.com/"), "Slack web" },
        { "no address from the browser", { slackWeb }, kChrome, std::nullopt, std::nullopt },
        { "no browser query for other applications", { slackWeb }, "com.example.app", QUrl("https://acme.slack.com/"),
            std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Many cases have the same application in front. A new manager for each case keeps a
        // detection from being skipped as a repeat, and no earlier mode is left in force.
        createWith(c.modes);
        front(c.frontApp);
        // The address is stored for the front application, even where that is no browser. The last
        // case depends on this: an address is there, but it must not be asked for.
        reader.setAddress(c.frontApp, c.address);
        detect();
        EXPECT_EQ(currentName(), c.expected);
    }
}

TEST_F(PowerModeManagerTest, BrowserAddressIsAskedOnlyOfBrowsersThatAnswer)
{
    createWith({ profile("Slack web", 5, {}, { "*.slack.com" }) });
    reader.setAddress(kChrome, QUrl("https://acme.slack.com/c/general"));
    front(kChrome);
    detect();
    // The whole address is kept, path included, and not just the host that matched.
    EXPECT_EQ(manager->currentWebsiteURL(), "https://acme.slack.com/c/general");
    ASSERT_EQ(reader.requests().size(), 1);
    EXPECT_EQ(reader.requests()[0].bundleIdentifier, kChrome);
    EXPECT_EQ(reader.requests()[0].query, BrowserTabQuery::chromium);

    // Firefox is a known browser that answers no query: the current profile is reverted.
    front("org.mozilla.firefox");
    detect();
    // The count stays at one, so the second browser was not asked. Without an address the website
    // pattern has nothing to match, and the earlier address must not linger.
    EXPECT_EQ(reader.requests().size(), 1);
    EXPECT_FALSE(manager->currentWebsiteURL().has_value());
    EXPECT_FALSE(currentName().has_value());
}

TEST_F(PowerModeManagerTest, AppSwitchesAreDebouncedOnTheClock)
{
    create();
    front("com.apple.mail");
    // Gives the manager a last detected application, against which the switches below are
    // compared.
    detect(); // the last detection saw Mail
    posts.clear();

    // Three other applications within 0.3 s: one detection, 0.3 s after the last switch.
    workspace.activate(FakeWorkspace::application("com.example.one"));
    // The switches come at 0, 100 and 200 ms. Each one restarts the wait of 300 ms, so the
    // detection is due at 500 ms.
    env.clock().advance(100);
    workspace.activate(FakeWorkspace::application("com.example.two"));
    env.clock().advance(100);
    workspace.activate(FakeWorkspace::application("com.tinyspeck.slackmacgap"));
    // A detection asks for the front application, so this count shows when one runs even if it
    // changes nothing.
    const int queriesBefore = workspace.frontmostQueries();
    // This reaches 499 ms, where the mode of the first detection is still in force. One more
    // millisecond starts the single detection.
    env.clock().advance(299);
    EXPECT_EQ(workspace.frontmostQueries(), queriesBefore);
    EXPECT_EQ(currentName(), "Email & Documents");
    env.clock().advance(1);
    EXPECT_EQ(workspace.frontmostQueries(), queriesBefore + 1);
    EXPECT_EQ(currentName(), "Slack Messages");
    EXPECT_EQ(posts.size(), 1);

    // Back to the application of the last detection: nothing is scheduled.
    workspace.activate(FakeWorkspace::application("com.tinyspeck.slackmacgap"));
    EXPECT_EQ(env.clock().pendingCount(), 0);

    // The detection reads the front application when it runs, not the one announced.
    workspace.activate(FakeWorkspace::application("com.microsoft.VSCode"));
    // Changes the front application during the wait, so the announced application and the one in
    // front differ when the detection runs.
    front("com.apple.mail");
    env.clock().advance(300);
    EXPECT_EQ(currentName(), "Email & Documents");

    // An application without an identifier, or auto-switch off: nothing is scheduled.
    workspace.activate(RunningApplication {});
    manager->setAutoSwitchEnabled(false);
    workspace.activate(FakeWorkspace::application("com.example.one"));
    // One check covers both: neither the application without an identifier nor the switch made
    // with auto-switch off left anything waiting.
    EXPECT_EQ(env.clock().pendingCount(), 0);
}

TEST_F(PowerModeManagerTest, SwitchingTheFeatureOffAndOn)
{
    create();
    front("com.apple.mail");
    detect();
    posts.clear();
    // The email preset had set this to false. The user's later change shows whether switching the
    // feature off writes anything back.
    settings->setAutoSendEnabled(true);

    manager->setEnabled(false);
    EXPECT_FALSE(currentName().has_value());
    EXPECT_EQ(defaults().value(PowerModeManager::enabledKey), QJsonValue(false));
    workspace.activate(FakeWorkspace::application("com.example.one"));
    EXPECT_EQ(env.clock().pendingCount(), 0);
    front("com.tinyspeck.slackmacgap");
    // A detection asked for directly must do nothing either while the feature is off, although a
    // preset covers the application in front.
    detect();
    // Switching off dropped the current mode without a notice, unlike the revert for an
    // application that no mode covers.
    EXPECT_TRUE(posts.isEmpty());
    EXPECT_TRUE(settings->autoSendEnabled()); // nothing restored, nothing written

    manager->setEnabled(true); // detects at once
    EXPECT_EQ(currentName(), "Slack Messages");
    EXPECT_EQ(posts.size(), 1);
}

TEST_F(PowerModeManagerTest, UncoveredApplicationRevertsWithoutRestoringSettings)
{
    // The preset applied here names this cloud model, which must be usable for the default to
    // change.
    models.usableModelIds.insert(kGroqTurbo);
    create();
    front("com.tinyspeck.slackmacgap");
    detect();
    ASSERT_EQ(currentName(), "Slack Messages");

    front("org.example.Calculator");
    detect();
    EXPECT_FALSE(currentName().has_value());
    ASSERT_EQ(posts.size(), 2);
    EXPECT_FALSE(posts[1].has_value()); // posted without an object
    // Dropping a mode ends it but undoes nothing: the model and auto-send stay as the mode set
    // them.
    EXPECT_EQ(settings->defaultTranscriptionModel(), kGroqTurbo);
    EXPECT_TRUE(settings->autoSendEnabled());

    // No front application at all: nothing matches, nothing more to revert.
    workspace.setFrontmostApplication(std::nullopt);
    // The stored identifier is cleared, but no mode is in force any more, so there is no third
    // notice.
    detect();
    EXPECT_FALSE(manager->currentAppIdentifier().has_value());
    EXPECT_EQ(posts.size(), 2);
}

TEST_F(PowerModeManagerTest, DetectionWaitingForTheBrowserGivesWayToALaterOne)
{
    create();
    reader.setAddress(kChrome, QUrl("https://acme.slack.com/"));
    reader.holdAnswers(true);
    front(kChrome);
    // The task is kept and not awaited. It runs until it needs the address and stops there, which
    // the pending answer confirms.
    auto waiting = manager->detectAndApplyPowerMode();
    ASSERT_EQ(reader.pendingAnswers(), 1);

    // Meanwhile the user moved to Mail and a dictation started.
    reader.holdAnswers(false);
    front("com.apple.mail");
    // This newer detection runs to its end while the older one still waits.
    detect();
    ASSERT_EQ(currentName(), "Email & Documents");

    // The older detection now goes on with an address that belongs to the past. It must see that a
    // newer one has run and stop, or it would replace the email mode by a result for the browser.
    reader.releaseAnswers();
    await(std::move(waiting));
    EXPECT_EQ(currentName(), "Email & Documents");
    EXPECT_EQ(posts.size(), 1);

    // Switched off while the browser answers: nothing is applied afterwards.
    front(kChrome);
    reader.holdAnswers(true);
    // The same wait again, but this time the feature is switched off in the middle. The resumed
    // detection has to look at that flag again after the wait, not only before it.
    auto second = manager->detectAndApplyPowerMode();
    manager->setEnabled(false);
    reader.releaseAnswers();
    await(std::move(second));
    EXPECT_FALSE(currentName().has_value());
    EXPECT_EQ(posts.size(), 1);
}

TEST_F(PowerModeManagerTest, ManagerDestroyedWhileTheBrowserAnswers)
{
    create();
    reader.setAddress(kChrome, QUrl("https://acme.slack.com/"));
    reader.holdAnswers(true);
    front(kChrome);
    auto waiting = manager->detectAndApplyPowerMode();
    // The detection is still waiting inside a method of this manager. When the answer comes it
    // must notice that the manager is gone, touch none of its members and still finish, since the
    // task is awaited below.
    manager.reset();
    reader.releaseAnswers();
    await(std::move(waiting));
    EXPECT_TRUE(posts.isEmpty());
}

namespace {

// The real model manager, whose key rule decides whether a cloud speech model is set up, and which
// makes the mode's speech model the one in force when it may.
class PowerModeProviderTest : public PowerModeManagerTest
{
protected:
    PowerModeProviderTest()
    {
        // The fixture below this one has already installed its fake. The real service works on the
        // same settings, keychain and defaults, so a key stored by a test is one it can find.
        service = std::make_unique<ModelManagerService>(
            ModelManagerService::Dependencies { defaults(), *settings, keychain, NotificationCenter::shared(),
                env.clock(), package, hub, worker, env.path(QStringLiteral("Documents")) });
        // The service gets ready in its own time. It is made the shared one only after that, so no
        // test starts with a service that is still loading.
        EXPECT_TRUE(waitUntil([this] { return service->isReady(); }));
        ModelManager::setShared(service.get());
    }
    ~PowerModeProviderTest() override
    {
        // The order matters: first nobody can reach the service through the shared pointer, then
        // the manager goes, then the service. The manager belongs to the base class, so by the
        // normal order of destruction it would outlive the service.
        ModelManager::setShared(nullptr);
        manager.reset();
        service.reset();
    }

    QStringList powerModeLog() const
    {
        // The logger is shared by the process and may hold lines from earlier work. A caller notes
        // the number of lines before it acts and looks at the later ones only.
        QStringList lines;
        for (const LogEntry& entry : ErrorLogger::shared().logs()) {
            if (entry.category == QStringLiteral("PowerMode"))
                lines << entry.message;
        }
        return lines;
    }

    FakeAudioModelPackage package;
    // Nothing is downloaded here.
    HubClient hub { HubClient::Options { QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("main"), 5000 } };
    // Declared before the service that is built on it, as are the package and the hub, so all
    // three are destroyed after the service.
    SerialQueue worker { QStringLiteral("model-files") };
    std::unique_ptr<ModelManagerService> service;
};

} // namespace

TEST_F(PowerModeProviderTest, AModeTurnsOnOnlyProvidersTheUserHasSetUp)
{
    // One provider, asked for either as enhancement model or as speech model, the other being
    // empty. The last field is true for a provider that needs no setting up, so its mode applies
    // in both passes.
    struct Case
    {
        const char* label;
        std::optional<QString> enhancementModel;
        std::optional<QString> speechModel;
        // Sets the provider up, and takes it down again when given false.
        std::function<void(bool)> setUp;
        bool setUpOnAFreshProfile;
    };
    const auto groqKey = [this](bool on) { settings->setGroqAPIKey(on ? QStringLiteral("gsk_test") : QString()); };
    // The hosted service, once chosen, stays set up: its case comes last.
    const Case cases[] = {
        { "Groq rewrite", QStringLiteral("llama-3.3-70b-versatile"), std::nullopt, groqKey, false },
        { "Gemini rewrite", QStringLiteral("gemini-2.5-flash"), std::nullopt,
            [this](bool on) { settings->setGeminiAPIKey(on ? QStringLiteral("AIza_test") : QString()); }, false },
        { "Ollama rewrite", QStringLiteral("ollama-local"), std::nullopt, [](bool) {}, true },
        { "Groq speech", std::nullopt, kGroqTurbo, groqKey, false },
        { "Deepgram speech", std::nullopt, QStringLiteral("deepgram-nova"),
            [this](bool on) { settings->setDeepgramAPIKey(on ? QStringLiteral("dg_test") : QString()); }, false },
        { "hosted rewrite", QStringLiteral("sayloren-hosted"), std::nullopt,
            [this](bool on) {
                // There is nothing to do for false, because the choice of the hosted service
                // cannot be taken back.
                if (on)
                    setUpHostedService();
            },
            false },
    };
    // The user's engine is noted before any mode runs. Every round starts from it, and a refused
    // mode must leave it in force.
    const QString userEngine = settings->defaultTranscriptionModel();
    const std::optional<AIModel> engineInForce = service->currentModel();
    ASSERT_TRUE(engineInForce.has_value());

    // The fresh pass has to come first: once the hosted service has been chosen in the second
    // pass, no fresh profile could be had for it.
    for (const bool setUp : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (setUp ? ", set up" : ", fresh profile"));
            // The user's own choices, which a refused mode leaves as they are.
            settings->setAiEnhancementEnabled(false);
            // This differs from the enhancement model of every case, so a refused mode can be told
            // from one that was applied.
            settings->setSelectedEnhancementModel(QStringLiteral("gemini-2.5-flash-lite"));
            settings->setCustomEnhancementPrompt(QStringLiteral("my prompt"));
            settings->setDefaultTranscriptionModel(userEngine);
            // The service follows a change of the default model with a delay. Without this wait
            // the engine of the previous case could still be in force.
            ASSERT_TRUE(waitUntil([&] { return service->currentModel() == engineInForce; }));
            if (setUp)
                c.setUp(true);

            PowerMode mode = profile(QStringLiteral("Asks"), 1, { QStringLiteral("com.example.app") });
            // A case about speech asks for no enhancement, so the two kinds of provider are tested
            // apart. The prompt is set in both.
            mode.aiEnhancementEnabled = c.enhancementModel.has_value();
            mode.enhancementModel = c.enhancementModel;
            mode.customEnhancementPrompt = QStringLiteral("mode prompt");
            mode.cloudModelId = c.speechModel;
            // Taken just before the mode runs, so lines from earlier rounds are left out below.
            const qsizetype logged = powerModeLog().size();
            createWith({ mode });
            front(QStringLiteral("com.example.app"));
            detect();
            // The mode becomes the current one even if its provider is refused; only the settings
            // that depend on the provider are held back.
            ASSERT_EQ(currentName(), QStringLiteral("Asks"));

            // Example: the Groq key is missing in the first pass, so the mode is refused there and
            // applied in the second, while the local provider is applied in both.
            const bool applies = setUp || c.setUpOnAFreshProfile;
            if (c.enhancementModel) {
                EXPECT_EQ(settings->aiEnhancementEnabled(), applies);
                // The switch, the model and the prompt go together: a refused mode changes none of
                // the three.
                EXPECT_EQ(settings->selectedEnhancementModel(),
                    applies ? *c.enhancementModel : QStringLiteral("gemini-2.5-flash-lite"));
                EXPECT_EQ(settings->customEnhancementPrompt(), applies ? "mode prompt" : "my prompt");
            } else {
                EXPECT_FALSE(settings->aiEnhancementEnabled());
            }
            if (c.speechModel) {
                // The setting changes at once, while the engine in force follows later. That is
                // why a change is waited for, and a refusal is compared directly.
                EXPECT_EQ(settings->defaultTranscriptionModel(), applies ? *c.speechModel : userEngine);
                if (applies)
                    EXPECT_TRUE(waitUntil([&] { return service->currentModel()->id == *c.speechModel; }));
                else
                    EXPECT_EQ(service->currentModel(), engineInForce);
            }
            // The log says why a refused mode changed nothing.
            const QStringList said = powerModeLog().mid(logged);
            if (applies) {
                EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
            } else {
                // A refusal is logged exactly once, with the name of the mode. An applied mode
                // logs nothing.
                ASSERT_EQ(said.size(), 1);
                EXPECT_TRUE(said[0].startsWith(QStringLiteral("Power mode \"Asks\" left "))) << said[0].toStdString();
            }
            // Takes the key away again so the next case starts without it. Two cases share the
            // same key, and either must depend on its own setting up.
            if (setUp)
                c.setUp(false);
        }
    }
}
