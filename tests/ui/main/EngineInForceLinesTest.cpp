#include "platform/HubClient.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/models/ModelManagerService.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "services/text/ActiveBrowserInspector.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAudioModelPackage.h"
#include "support/fakes/FakeBrowserTabReader.h"
#include "support/fakes/FakeWorkspace.h"
#include "ui/main/SidebarModel.h"
#include "ui/main/SidebarView.h"
#include "ui/menubar/MenuCardSummaryModel.h"

#include <gtest/gtest.h>

namespace {

const QString kGroqTurbo = QStringLiteral("groq-whisper-large-v3-turbo");

// The sidebar and the menu card after the built-in "Code & Technical" profile came to the front: the
// real settings, model manager and power-mode manager decide what a dictation gets, and both places
// must name that.
class EngineInForceLinesTest : public testing::Test
{
protected:
    EngineInForceLinesTest()
    {
        ModelManager::setShared(&models);
        EXPECT_TRUE(waitUntil([this] { return models.isReady(); }));
    }
    ~EngineInForceLinesTest() override { ModelManager::setShared(nullptr); }

    // Brings a Visual Studio Code window to the front and lets the profile apply.
    void focusCode()
    {
        workspace.setFrontmostApplication(FakeWorkspace::application(QStringLiteral("com.microsoft.VSCode")));
        await(powerModes.detectAndApplyPowerMode());
        ASSERT_TRUE(powerModes.currentPowerMode().has_value());
    }

    // The sidebar's engine and rewrite lines, and the card's "Engine" and "AI Cleanup" values.
    QStringList shown() const
    {
        const QList<MenuCardSummaryModel::Row> rows
            = MenuCardSummaryModel::rows({ models.currentModel(), settings.enhancementInForce(), {}, 0, 0.0 });
        return { SidebarModel::modelLine(models.currentModel()).text,
            SidebarModel::rewriteLine(settings.enhancementInForce()).text, rows.value(0).value, rows.value(1).value };
    }

    TestEnvironment env;
    AppSettings& settings = AppSettings::shared();
    InMemoryKeychainStore keychain;
    FakeAudioModelPackage package;
    // Nothing is downloaded here.
    HubClient hub { HubClient::Options { QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("main"), 5000 } };
    SerialQueue worker { QStringLiteral("model-files") };
    ModelManagerService models { { UserDefaults::standard(), settings, keychain, NotificationCenter::shared(),
        env.clock(), package, hub, worker, env.path(QStringLiteral("Documents")) } };
    FakeWorkspace workspace;
    FakeBrowserTabReader reader;
    ActiveBrowserInspector inspector { workspace, reader };
    PowerModeManager powerModes { UserDefaults::standard(), env.clock(), workspace, inspector, settings,
        NotificationCenter::shared() };
    AppState appState { UserDefaults::standard(), env.clock() };
};

} // namespace

TEST_F(EngineInForceLinesTest, OnAFreshProfileTheLinesStayAsTheUserLeftThem)
{
    const QStringList before = shown();
    ASSERT_EQ(before.value(1), QStringLiteral("AI Enhancement off"));
    focusCode();
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(before.value(3), QStringLiteral("Off (raw transcript)"));
}

TEST_F(EngineInForceLinesTest, WhatAModeSwitchedIsNamedInTheSidebarAndTheMenuCard)
{
    // The user stored a Groq key and tried AI enhancement once: the profile may use both.
    settings.setGroqAPIKey(QStringLiteral("gsk_test"));
    settings.setAiEnhancementEnabled(true);
    settings.setAiEnhancementEnabled(false);
    SidebarView sidebar({ appState, &models, {}, QString(), &settings }, NavigationItem::home);
    ASSERT_EQ(sidebar.rewriteLineText(), QStringLiteral("AI Enhancement off"));

    focusCode();
    ASSERT_TRUE(waitUntil([this] { return models.currentModel() && models.currentModel()->id == kGroqTurbo; }));
    // The hosted service rewrites now, not Groq, whatever key is stored.
    EXPECT_EQ(shown(),
        QStringList({ "Groq Whisper / Grok STT", "AI Enhancement: Sayloren Hosted",
            "Groq Whisper / Grok STT · Cloud API", "Enabled · Zero-config Cloud" }));
    EXPECT_EQ(sidebar.modelLineText(), QStringLiteral("Groq Whisper / Grok STT"));
    EXPECT_EQ(sidebar.rewriteLineText(), QStringLiteral("AI Enhancement: Sayloren Hosted"));

    // The profile's values stay when it leaves the front, and so do the lines.
    workspace.setFrontmostApplication(FakeWorkspace::application(QStringLiteral("org.example.Calculator")));
    await(powerModes.detectAndApplyPowerMode());
    EXPECT_FALSE(powerModes.currentPowerMode().has_value());
    EXPECT_EQ(sidebar.rewriteLineText(), QStringLiteral("AI Enhancement: Sayloren Hosted"));
    EXPECT_EQ(shown().value(3), QStringLiteral("Enabled · Zero-config Cloud"));
}
