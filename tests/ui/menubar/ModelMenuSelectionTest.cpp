/*
 * Checks what choosing a model in the menu leads to. The choice goes to a fake model manager that
 * records its calls in order, while errors go to a log and a notification manager whose output can
 * be read back. A model that can be used at once becomes the default directly, one still to
 * download is fetched first, and a failed download leaves the default alone and is reported in
 * both places.
 */
#include "ui/menubar/ModelMenuSelection.h"

#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppSettings.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/RecordingUserNotifications.h"

#include <gtest/gtest.h>

namespace {

class ModelMenuSelectionTest : public testing::Test
{
protected:
    ModelMenuSelectionTest()
        : settings(UserDefaults::standard(), keychain, env.clock())
        , log(UserDefaults::standard(), env.clock())
        , notifications(center, settings, pasteboard)
    {
        // One model of each kind the tests tell apart: built in (the last argument), local and in
        // need of a download, and cloud.
        models.setAvailableModels({ menuModel("apple-speech", "apple-speech", ModelCategory::local, true),
            menuModel("openai_whisper-small.en", "openai_whisper-small.en", ModelCategory::local),
            menuModel("deepgram-nova", "deepgram-nova", ModelCategory::cloud) });
    }

    void select(const QString& id) { ModelMenuSelection::selectModelFromMenu(models, id, log, notifications); }

    // Declared first, so it exists before the members that are constructed with its clock and with
    // the preferences. Members are built in the order they are declared, so moving this line down
    // would hand them a clock not yet made.
    TestEnvironment env;
    InMemoryKeychainStore keychain;
    RecordingUserNotifications center;
    AppSettings settings;
    ErrorLogger log;
    FakePasteboard pasteboard;
    NotificationManager notifications;
    FakeModelManager models;
};

} // namespace

TEST_F(ModelMenuSelectionTest, UsableModelsBecomeTheDefaultAtOnce)
{
    // Marks the local model as already downloaded. The built-in and the cloud model are left out
    // and still count as usable.
    models.usableModelIds = { "openai_whisper-small.en" };
    select("apple-speech");
    select("deepgram-nova");
    select("openai_whisper-small.en");
    // An id missing from the list is ignored: four choices, three recorded calls.
    select("no-such-model");
    EXPECT_EQ(models.calls,
        (QStringList { "setDefaultModel apple-speech", "setDefaultModel deepgram-nova",
            "setDefaultModel openai_whisper-small.en" }));
}

TEST_F(ModelMenuSelectionTest, AModelStillToDownloadBecomesTheDefaultOnlyOnceDownloaded)
{
    // No model is marked usable here, so this one has to be downloaded. The list checks the order
    // too, since the default may change only after the download.
    select("openai_whisper-small.en");
    EXPECT_EQ(models.calls,
        (QStringList { "downloadModel openai_whisper-small.en", "setDefaultModel openai_whisper-small.en" }));
    EXPECT_TRUE(log.logs().isEmpty());
    EXPECT_TRUE(center.requests.isEmpty());
}

TEST_F(ModelMenuSelectionTest, AFailedDownloadIsLoggedAndToldToTheUser)
{
    models.nextDownloadResult = unexpected(ModelManager::ModelError { ModelManager::ModelError::Case::downloadFailed });
    // Built from the same error as the download result, so the log and the notification are held
    // to its exact wording.
    const QString message = ModelManager::ModelError { ModelManager::ModelError::Case::downloadFailed }.description();
    {
        // The expected warning covers just the choice that causes it; the inner block ends it
        // before the results are read.
        ExpectQtWarning mirrored(QStringLiteral("Model download failed"));
        select("openai_whisper-small.en");
    }

    // No call to set the default follows, so the earlier default stays in place.
    EXPECT_EQ(models.calls, QStringList { "downloadModel openai_whisper-small.en" });
    ASSERT_EQ(log.logs().size(), 1);
    EXPECT_EQ(log.logs().first().level, LogEntry::LogLevel::error);
    EXPECT_EQ(log.logs().first().message, QStringLiteral("Model download failed: ") + message);
    ASSERT_EQ(center.requests.size(), 1);
    EXPECT_EQ(center.requests.first().content.title, QStringLiteral("Model Download Failed"));
    EXPECT_EQ(center.requests.first().content.body, message);
}
