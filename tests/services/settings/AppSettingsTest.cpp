/*
 * Checks how AppSettings loads, stores and announces its settings, with ordinary values in the
 * standard UserDefaults and API keys in a recording keychain. A test prepares both stores, calls
 * create(), and then compares the getters with what the stores hold. A further create() over the
 * same stores plays a restart. launchedBefore() has to come ahead of the first create() in tests
 * that do not want the first-launch values. Keychain failures are armed just before the call they
 * should hit, inside a block that expects the matching warning.
 */
#include "services/settings/AppSettings.h"

#include "core/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/notices/ErrorLogger.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/fakes/RecordingKeychainStore.h"

#include <QFile>
#include <QMetaProperty>
#include <gtest/gtest.h>

namespace {
// The model that a Groq key or the Groq switch selects. The one below is the on-device model that
// takes over when there is no usable choice.
const QString kGroqModel = QStringLiteral("groq-whisper-large-v3-turbo");
const QString kParakeetModel = QStringLiteral("parakeet-tdt-0.6b-v3");

// Counts the emissions of any signal it is connected to.
class SignalCounter : public QObject
{
    Q_OBJECT
public:
    int count = 0;
public slots:
    // A slot rather than a lambda, so that it can be found by name in the meta-object and
    // connected to a signal known just as a QMetaMethod.
    void hit() { ++count; }
};
} // namespace

class AppSettingsTest : public testing::Test
{
protected:
    AppSettingsTest()
    {
        // The observer is tied to the member observing, which ends its registration when the
        // fixture goes. Tests read the counter straight after a setter, so they rely on the post
        // being delivered within that call.
        NotificationCenter::shared().addObserver(
            QStringLiteral("APIKeyChanged"), &observing, [this](const Notification&) { ++apiKeyChangedPosts; });
    }

    // In "settings = create()" the new object is built while the old one still exists. Whatever
    // the new one should find must therefore have been stored by the setters, not by the
    // destructor.
    std::unique_ptr<AppSettings> create() { return std::make_unique<AppSettings>(defaults(), keychain, env.clock()); }
    UserDefaults& defaults() { return UserDefaults::standard(); }
    // Without this flag the next create() counts as a first launch and writes the first-launch
    // values, which would hide what an absent key reads as.
    void launchedBefore() { defaults().setBool(QStringLiteral("hasLaunchedBefore"), true); }
    // Counts the save calls recorded for one account. Setup code saves through the same keychain,
    // so call clearCalls() after the setup if its saves should not count.
    int savesOf(const QString& account) const
    {
        int count = 0;
        for (const auto& call : keychain.calls())
            count += call.operation == RecordingKeychainStore::Call::Operation::save && call.account == account;
        return count;
    }

    // Declared first, so it is set up before the keychain and the observer and torn down after
    // them.
    TestEnvironment env { TestEnvironment::Settings::leftOut };
    RecordingKeychainStore keychain;
    int apiKeyChangedPosts = 0;
    // The shared center outlives the test; the observer goes with this object, before what it fills.
    QObject observing;
};

TEST_F(AppSettingsTest, FreshInstallAppliesFirstLaunchDefaults)
{
    // No launchedBefore() here: the missing flag is what makes this start the first one.
    auto settings = create();
    EXPECT_EQ(settings->recordingMode(), RecordingMode::toggle);
    EXPECT_EQ(defaults().string("recordingMode"), QStringLiteral("Toggle"));
    EXPECT_EQ(settings->defaultTranscriptionModel(), kParakeetModel);
    EXPECT_FALSE(settings->groqCloudTranscriptionEnabled());
    EXPECT_TRUE(settings->smartCapitalization());
    EXPECT_TRUE(settings->insertSpaceAfterText());
    // Reading the defaults directly shows that the first launch writes these values and does not
    // just answer with them. The next start finds hasLaunchedBefore set and depends on what was
    // written.
    EXPECT_TRUE(defaults().value("smartCapitalization").toBool());
    EXPECT_TRUE(defaults().value("muteBackgroundAudio").toBool());
    EXPECT_TRUE(defaults().boolValue("hasLaunchedBefore"));
    // The endpoint settings are stored at every creation.
    EXPECT_EQ(defaults().string("customEndpointBaseURL"), QStringLiteral("http://localhost:1234/v1"));
    EXPECT_EQ(defaults().string("customEndpointSTTModel"), QStringLiteral("whisper-1"));
}

TEST_F(AppSettingsTest, AbsentKeysReadTheirDefaultsAfterTheFirstLaunch)
{
    launchedBefore();
    auto settings = create();
    EXPECT_EQ(settings->recordingMode(), RecordingMode::pushToTalk);
    EXPECT_EQ(settings->previewTier(), PreviewTier::balanced);
    // False here but true on a fresh install: the first launch stores true, while an absent key
    // reads as false. The recording mode differs in the same way, push to talk here and toggle
    // there.
    EXPECT_FALSE(settings->smartCapitalization());
    EXPECT_FALSE(settings->insertSpaceAfterText());
    EXPECT_EQ(settings->audioRetentionDays(), 7);
    EXPECT_EQ(settings->recorderStyle(), RecorderStyle::mini);
    EXPECT_EQ(settings->localEnhancementModel(), QStringLiteral("llama3.2:1b"));
    EXPECT_EQ(settings->selectedEnhancementModel(), QStringLiteral("sayloren-hosted"));
    EXPECT_EQ(settings->preferredLanguage(), QStringLiteral("en-US"));
    // For these switches an absent key means on, so a plain boolean read, which gives false for a
    // missing value, would not do.
    EXPECT_TRUE(settings->autoCorrection());
    EXPECT_TRUE(settings->playSoundOnStartStop());
    EXPECT_TRUE(settings->fillerRemovalEnabled());
    EXPECT_TRUE(settings->stripEnhancementWrappers());
    EXPECT_TRUE(settings->localEnhancementEnabled());
    EXPECT_TRUE(settings->automaticUpdatesEnabled());
    EXPECT_FALSE(settings->autoSendEnabled());
    EXPECT_FALSE(settings->aiEnhancementEnabled());
    EXPECT_EQ(settings->customEndpointChatModel(), QStringLiteral("local-model"));
    EXPECT_EQ(settings->customEnhancementPrompt(), QString());
}

TEST_F(AppSettingsTest, StoredValuesFollowTheReadingRules)
{
    // One row: the JSON value to store under key, the getter to call and what it should return.
    // The getter's result is wrapped in a QVariant so that enums, switches, texts and numbers fit
    // one table.
    struct Case
    {
        const char* key;
        QJsonValue stored;
        std::function<QVariant(AppSettings&)> read;
        QVariant expected;
    };
    // The rules differ by setting. An unknown tier such as "fast" falls back to balanced. Recorder
    // styles match by exact case, so "Slim Bar" is slim but "slim bar" falls back to mini. The
    // text "NO" turns autoCorrection off yet leaves autoDetectLanguage on. A model id with blanks
    // around it, or an empty one, gives the on-device model, and the text "30" is read as the
    // number 30.
    const std::vector<Case> cases {
        { "recordingMode", "push to talk", [](AppSettings& s) { return QVariant::fromValue(s.recordingMode()); },
            QVariant::fromValue(RecordingMode::pushToTalk) },
        { "previewTier", "fast", [](AppSettings& s) { return QVariant::fromValue(s.previewTier()); },
            QVariant::fromValue(PreviewTier::balanced) },
        { "recorderStyle", "Slim Bar", [](AppSettings& s) { return QVariant::fromValue(s.recorderStyle()); },
            QVariant::fromValue(RecorderStyle::slim) },
        { "recorderStyle", "slim bar", [](AppSettings& s) { return QVariant::fromValue(s.recorderStyle()); },
            QVariant::fromValue(RecorderStyle::mini) },
        { "autoDetectLanguage", "NO", [](AppSettings& s) { return QVariant(s.autoDetectLanguage()); }, true },
        { "autoCorrection", "NO", [](AppSettings& s) { return QVariant(s.autoCorrection()); }, false },
        { "keepAudioHistory", "YES", [](AppSettings& s) { return QVariant(s.keepAudioHistory()); }, true },
        { "defaultTranscriptionModel", " whisper-tiny\n",
            [](AppSettings& s) { return QVariant(s.defaultTranscriptionModel()); }, kParakeetModel },
        { "defaultTranscriptionModel", "", [](AppSettings& s) { return QVariant(s.defaultTranscriptionModel()); },
            kParakeetModel },
        { "selectedEnhancementModel", "gpt-4o", [](AppSettings& s) { return QVariant(s.selectedEnhancementModel()); },
            "sayloren-hosted" },
        { "audioRetentionDays", "30", [](AppSettings& s) { return QVariant(s.audioRetentionDays()); }, 30 },
    };
    for (const Case& c : cases) {
        // The rows share one check, so the trace is what tells which key and value failed.
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toVariant().toString().toStdString());
        env.relaunch();
        launchedBefore();
        // Stored ahead of create(), because the rows test how a start reads what is already there.
        defaults().setValue(QString::fromLatin1(c.key), c.stored);
        auto settings = create();
        EXPECT_EQ(c.read(*settings), c.expected);
        defaults().remove(QString::fromLatin1(c.key));
    }
}

TEST_F(AppSettingsTest, EverySettingSurvivesARestartAndKeysStayOutOfTheDefaultsFile)
{
    auto settings = create();
    // Walking the meta-object brings a newly published property into the test without a change to
    // the loops. propertyOffset() leaves out what QObject itself publishes, such as objectName.
    const QMetaObject* meta = settings->metaObject();
    // Give every published setting a value other than its current one.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        QMetaProperty property = meta->property(i);
        const QString name = QString::fromLatin1(property.name());
        const QVariant current = property.read(settings.get());
        // Stays invalid if no branch below knows the type. Keys get a text with "secret-" in it,
        // which the file is searched for later, and a non-ASCII letter to test the encoding.
        // Numbers move by 23, so a value of 7 becomes 30.
        QVariant next;
        if (current.typeId() == QMetaType::Bool)
            next = !current.toBool();
        else if (current.typeId() == QMetaType::QString)
            next = name.endsWith("APIKey") ? QStringLiteral("secret-%1-é").arg(name) : QStringLiteral("v-%1").arg(name);
        else if (current.typeId() == QMetaType::LongLong)
            next = current.toLongLong() + 23;
        else if (name == "recordingMode")
            next = QVariant::fromValue(RecordingMode::pushToTalk);
        else if (name == "previewTier")
            next = QVariant::fromValue(PreviewTier::reactive);
        else if (name == "recorderStyle")
            next = QVariant::fromValue(RecorderStyle::slim);
        // Stops the test for a property of a new type, for example another enum, until a branch
        // above gives it a value.
        ASSERT_TRUE(next.isValid()) << qPrintable(name);
        ASSERT_TRUE(property.write(settings.get(), next)) << qPrintable(name);
    }
    // The update service owns its key; the settings only read it.
    defaults().setBool("automaticUpdatesEnabled", settings->automaticUpdatesEnabled());
    // A local-only model id does not survive normalisation; pick one that does.
    settings->setSelectedEnhancementModel(QStringLiteral("gemini-2.5-flash"));

    // The file is read from disk below, so pending changes have to be written out first.
    defaults().flush();
    QFile file(defaults().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString json = QString::fromUtf8(file.readAll());
    EXPECT_FALSE(json.contains("secret-")) << qPrintable(json);

    auto restarted = create();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        QMetaProperty property = meta->property(i);
        // Compared with the running object rather than with the values written above, since one
        // setter can change another setting: entering a Groq key also changes the model.
        EXPECT_EQ(property.read(restarted.get()), property.read(settings.get())) << property.name();
    }
    // Checked against the literal as well. The loop compares two objects with each other and would
    // also pass if both had lost the key.
    EXPECT_EQ(restarted->groqAPIKey(), QStringLiteral("secret-groqAPIKey-é"));
    EXPECT_EQ(restarted->enhancementUserID(), settings->enhancementUserID());
}

TEST_F(AppSettingsTest, EverySetterNotifiesAlsoWhenTheValueIsUnchanged)
{
    launchedBefore();
    auto settings = create();
    const QMetaObject* meta = settings->metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        QMetaProperty property = meta->property(i);
        // A property without a notify signal fails here, before there is anything to connect.
        ASSERT_TRUE(property.hasNotifySignal()) << property.name();
        // A new counter for each property, so that signals caused by earlier writes are not
        // counted for this one.
        SignalCounter counter;
        // The signal is known at run time only, as a QMetaMethod, and the connect overload that
        // takes one wants the receiving slot in the same form.
        const QMetaMethod hit = counter.metaObject()->method(counter.metaObject()->indexOfSlot("hit()"));
        ASSERT_TRUE(QObject::connect(settings.get(), property.notifySignal(), &counter, hit));
        // Writes back the value just read, so a setter that returned early on an equal value would
        // emit nothing and fail the check below.
        ASSERT_TRUE(property.write(settings.get(), property.read(settings.get()))) << property.name();
        // At least one, since the test does not forbid a setter to notify more than once.
        EXPECT_GE(counter.count, 1) << property.name();
    }
}

TEST_F(AppSettingsTest, EnhancementUserIDIsMadeOnceAndKept)
{
    auto first = create();
    const QString id = first->enhancementUserID();
    EXPECT_EQ(id.size(), 36);
    // Holds only if the id has no lower-case letters.
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(defaults().string("enhancementUserID"), id);
    // This start finds the id in the defaults and has to take it over; a newly made one would
    // differ.
    EXPECT_EQ(create()->enhancementUserID(), id);
}

TEST_F(AppSettingsTest, LegacyKeysMoveIntoTheKeychain)
{
    launchedBefore();
    // Three cases for one start: openai has just the legacy copy and moves, gemini is in both
    // places, and deepgram has an empty legacy text, which is not a key and does not move.
    defaults().setString("openaiAPIKey", "legacy-openai");
    defaults().setString("geminiAPIKey", "legacy-gemini");
    keychain.save("geminiAPIKey", "keychain-gemini");
    defaults().setString("deepgramAPIKey", "");
    auto settings = create();
    EXPECT_EQ(keychain.storedValue("openaiAPIKey"), QStringLiteral("legacy-openai"));
    EXPECT_EQ(settings->openaiAPIKey(), QStringLiteral("legacy-openai"));
    EXPECT_FALSE(defaults().contains("openaiAPIKey"));
    // The Keychain item wins and the legacy copy is dropped.
    EXPECT_EQ(settings->geminiAPIKey(), QStringLiteral("keychain-gemini"));
    EXPECT_FALSE(defaults().contains("geminiAPIKey"));
    // An empty legacy text is left where it is.
    EXPECT_TRUE(defaults().contains("deepgramAPIKey"));
}

TEST_F(AppSettingsTest, AFailedKeychainReadAtStartNeverErasesAStoredKey)
{
    launchedBefore();
    keychain.save("groqAPIKey", "gsk-real");
    keychain.save("openaiAPIKey", "sk-real");
    keychain.save("customEndpointAPIKey", "endpoint-real");
    // Drops the three saves made above from the record, so that the count of 0 below speaks for
    // the start alone.
    keychain.clearCalls();
    // Far more than the five key reads of a start, so none of them succeeds.
    keychain.failNextLoads(100);
    {
        ExpectQtWarning locked("Keychain read of");
        auto settings = create();
        EXPECT_EQ(settings->groqAPIKey(), QString());
        EXPECT_EQ(settings->openaiAPIKey(), QString());
    }
    // A failed read leaves the setting empty. Saving that empty value back would replace the real
    // key, so the start must not save at all.
    EXPECT_EQ(savesOf("groqAPIKey") + savesOf("openaiAPIKey") + savesOf("customEndpointAPIKey"), 0);

    // Takes back the failures still armed, so the next start reads normally.
    keychain.failNextLoads(0);
    auto next = create();
    EXPECT_EQ(next->groqAPIKey(), QStringLiteral("gsk-real"));
    EXPECT_EQ(next->openaiAPIKey(), QStringLiteral("sk-real"));
    EXPECT_EQ(next->customEndpointAPIKey(), QStringLiteral("endpoint-real"));
}

// A keyring that prompts or does not answer costs one wait per key read, so a start reads each key once,
// whether the keyring answers or not, a legacy key's move included.
TEST_F(AppSettingsTest, AStartReadsEachKeyOnce)
{
    launchedBefore();
    for (const bool locked : { false, true }) {
        SCOPED_TRACE(locked ? "locked keyring" : "open keyring");
        // Put back at the start of both passes, because the pass with the open keyring moves it
        // out of the defaults.
        defaults().setString("groqAPIKey", "legacy-groq");
        keychain.clearCalls();
        keychain.failNextLoads(locked ? 100 : 0);
        {
            ExpectQtWarning failed("Keychain read of");
            auto settings = create();
            // With a locked keyring the legacy text is not used in its place: the setting is empty
            // for that run.
            EXPECT_EQ(settings->groqAPIKey(), locked ? QString() : QStringLiteral("legacy-groq"));
            // One warning for each of the five accounts listed below. A second attempt at a key
            // would show up here and in the load counts.
            EXPECT_EQ(failed.matched(), locked ? 5 : 0);
        }
        for (const char* account :
            { "groqAPIKey", "openaiAPIKey", "deepgramAPIKey", "geminiAPIKey", "customEndpointAPIKey" })
            EXPECT_EQ(keychain.count(RecordingKeychainStore::Call::Operation::load, account), 1) << account;
        keychain.failNextLoads(0);
        // The open pass has moved the key into the keychain. Removing it lets the next pass begin
        // with the legacy copy alone.
        keychain.remove("groqAPIKey");
    }
}

TEST_F(AppSettingsTest, ALegacyKeyStaysInTheDefaultsUntilTheKeychainTakesIt)
{
    launchedBefore();
    defaults().setString("openaiAPIKey", "legacy-openai");
    {
        ExpectQtWarning unreadable("Keychain read of");
        keychain.failNextLoads(100);
        // The object is dropped at once; what matters is what the start does to the two stores.
        create();
    }
    EXPECT_EQ(defaults().string("openaiAPIKey"), QStringLiteral("legacy-openai"));
    keychain.failNextLoads(0);
    {
        ExpectQtWarning unwritable("Keychain save of");
        // Reads work again, so the start finds no item and tries to save the legacy text. The one
        // armed failure hits that save, and the copy in the defaults is then the sole one left.
        keychain.failNextWrites(1);
        create();
    }
    EXPECT_EQ(defaults().string("openaiAPIKey"), QStringLiteral("legacy-openai"));
    // The third start can both read and save, so the key moves and the legacy copy goes.
    create();
    EXPECT_FALSE(defaults().contains("openaiAPIKey"));
    EXPECT_EQ(keychain.storedValue("openaiAPIKey"), QStringLiteral("legacy-openai"));
}

TEST_F(AppSettingsTest, CreationDoesNotWriteLoadedKeysBack)
{
    launchedBefore();
    keychain.save("deepgramAPIKey", "dg");
    // The save that put the key there would otherwise fail the loop below.
    keychain.clearCalls();
    auto settings = create();
    EXPECT_EQ(settings->deepgramAPIKey(), QStringLiteral("dg"));
    for (const auto& call : keychain.calls())
        EXPECT_NE(call.operation, RecordingKeychainStore::Call::Operation::save) << qPrintable(call.account);
    // Four posts although one key is stored. A start reads five keys, and customEndpointAPIKey is
    // the one whose setter posts nothing.
    EXPECT_EQ(apiKeyChangedPosts, 4);
}

TEST_F(AppSettingsTest, AStoredGroqKeyKeepsTheStoredModelChoice)
{
    launchedBefore();
    keychain.save("groqAPIKey", "gsk");
    // Both the switch and the model are stored, so they count as a choice. The key found in the
    // keychain must not override them, in the object or in the defaults.
    defaults().setBool("groqCloudTranscriptionEnabled", false);
    defaults().setString("defaultTranscriptionModel", "openai_whisper-small.en");
    auto settings = create();
    EXPECT_FALSE(settings->groqCloudTranscriptionEnabled());
    EXPECT_EQ(settings->defaultTranscriptionModel(), QStringLiteral("openai_whisper-small.en"));
    EXPECT_EQ(defaults().string("defaultTranscriptionModel"), QStringLiteral("openai_whisper-small.en"));
}

TEST_F(AppSettingsTest, AGroqKeyWithNothingStoredChoosesGroq)
{
    launchedBefore();
    keychain.save("groqAPIKey", "gsk");
    auto settings = create();
    // Neither the switch nor the model is stored here, so the key alone decides both. With a
    // stored choice, as in the test before, it would not.
    EXPECT_TRUE(settings->groqCloudTranscriptionEnabled());
    EXPECT_EQ(settings->defaultTranscriptionModel(), kGroqModel);
}

TEST_F(AppSettingsTest, EnteringAndClearingTheGroqKeySwitchesTheModel)
{
    launchedBefore();
    auto settings = create();
    // Set before the key is entered, because this is the model that clearing the key has to give
    // back.
    settings->setDefaultTranscriptionModel("openai_whisper-small.en");
    settings->setGroqAPIKey("gsk");
    EXPECT_TRUE(settings->groqCloudTranscriptionEnabled());
    EXPECT_EQ(defaults().string("defaultTranscriptionModel"), kGroqModel);
    EXPECT_TRUE(defaults().value("groqCloudTranscriptionEnabled").toBool());

    // Removing the key gives back the model chosen before it, also after a restart.
    settings = create();
    // This object did not see the model being replaced, so the earlier model must come from the
    // stores.
    settings->setGroqAPIKey("");
    EXPECT_FALSE(settings->groqCloudTranscriptionEnabled());
    EXPECT_EQ(settings->defaultTranscriptionModel(), QStringLiteral("openai_whisper-small.en"));
    EXPECT_EQ(keychain.storedValue("groqAPIKey"), QString());
    // A key entered while Groq is already the model leaves nothing to give back: the recommended
    // on-device model follows.
    settings->setDefaultTranscriptionModel(kGroqModel);
    settings->setGroqAPIKey("gsk");
    // The model was already the Groq one when the key came, so restoring the previous model would
    // leave a cloud model without a key.
    settings->setGroqAPIKey("");
    EXPECT_EQ(settings->defaultTranscriptionModel(), kParakeetModel);

    // With another model current, clearing changes nothing else.
    settings->setGroqCloudTranscriptionEnabled(true);
    settings->setDefaultTranscriptionModel("m1");
    settings->setGroqAPIKey("");
    // The switch can stay on without a key. Clearing the key resets it when the Groq model is the
    // current one, as in the cases above, but not with m1.
    EXPECT_TRUE(settings->groqCloudTranscriptionEnabled());
    EXPECT_EQ(settings->defaultTranscriptionModel(), QStringLiteral("m1"));
}

TEST_F(AppSettingsTest, GroqFlagSwitchesTheModelOnlyWithAKey)
{
    launchedBefore();
    auto settings = create();
    // The switch goes on, but without a key the model must stay on the device. Once the key is
    // there, off gives the on-device model and on gives the Groq one.
    settings->setGroqCloudTranscriptionEnabled(true);
    EXPECT_EQ(settings->defaultTranscriptionModel(), kParakeetModel);
    settings->setGroqAPIKey("gsk");
    settings->setGroqCloudTranscriptionEnabled(false);
    EXPECT_EQ(settings->defaultTranscriptionModel(), kParakeetModel);
    settings->setGroqCloudTranscriptionEnabled(true);
    EXPECT_EQ(settings->defaultTranscriptionModel(), kGroqModel);
}

TEST_F(AppSettingsTest, KeySettersSaveAndNotify)
{
    launchedBefore();
    auto settings = create();
    // Creating the settings posts too, so the counter is reset after create() and not before it.
    apiKeyChangedPosts = 0;
    keychain.clearCalls();
    settings->setGroqAPIKey("gsk");
    // The same key again is saved and announced again: 2 saves and 2 posts, not 1.
    settings->setGroqAPIKey("gsk");
    EXPECT_EQ(savesOf("groqAPIKey"), 2);
    EXPECT_EQ(apiKeyChangedPosts, 2);
    settings->setGeminiAPIKey("g");
    EXPECT_EQ(apiKeyChangedPosts, 3);
    settings->setCustomEndpointAPIKey("c");
    // Still 3: the endpoint key is saved like the others, but its setter does not post
    // APIKeyChanged.
    EXPECT_EQ(apiKeyChangedPosts, 3);
    EXPECT_EQ(keychain.storedValue("customEndpointAPIKey"), QStringLiteral("c"));
}

TEST_F(AppSettingsTest, AFailedKeySaveKeepsTheOldItem)
{
    launchedBefore();
    keychain.save("openaiAPIKey", "sk-old");
    auto settings = create();
    // Armed after create(), so that the failure is left for the setter below.
    keychain.failNextWrites(1);
    {
        ExpectQtWarning failed("Keychain save of");
        settings->setOpenaiAPIKey("sk-new");
    }
    EXPECT_EQ(keychain.storedValue("openaiAPIKey"), QStringLiteral("sk-old"));
    // A key that the keychain did not take must not end up in the preferences as plain text.
    EXPECT_FALSE(defaults().contains("openaiAPIKey"));
    // The failure is in the error log by account name; the secret is nowhere in the defaults file.
    ASSERT_FALSE(ErrorLogger::shared().logs().isEmpty());
    EXPECT_TRUE(ErrorLogger::shared().logs().last().message.contains("openaiAPIKey"));
    defaults().flush();
    QFile file(defaults().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray json = file.readAll();
    // Shows that the error log did reach the file, so the two checks for the secrets are not
    // passing on a file without the entry.
    EXPECT_TRUE(json.contains("errorLogs"));
    EXPECT_FALSE(json.contains("sk-new"));
    EXPECT_FALSE(json.contains("sk-old"));
}

// Whether a key can be kept follows the keyring's last answer: missing or silent means no, a refusal
// (a locked keyring) still shows one is there.
TEST_F(AppSettingsTest, KeysCanBeStoredOnlyWhileAKeyringAnswers)
{
    launchedBefore();
    const KeychainError noBackend { KeychainError::Kind::noBackend, "No secret service." };
    const KeychainError noAnswer { KeychainError::Kind::noAnswer, "No answer." };
    keychain.failNextLoads(100, noBackend);
    // Declared outside the block, because the object is used after the expected warnings have
    // ended.
    std::unique_ptr<AppSettings> settings;
    {
        ExpectQtWarning unread("Keychain read of");
        settings = create();
    }
    EXPECT_FALSE(settings->canStoreAPIKeys());
    keychain.failNextLoads(0);

    // Connected after the start, so changes made while the settings were being built are not in
    // the count.
    SignalCounter changes;
    QObject::connect(settings.get(), &AppSettings::canStoreAPIKeysChanged, &changes, &SignalCounter::hit);
    keychain.failNextWrites(1, noAnswer);
    {
        ExpectQtWarning unsaved("Keychain save of");
        settings->setDeepgramAPIKey("dg-typed-while-silent");
    }
    EXPECT_FALSE(settings->canStoreAPIKeys());
    // The answer was no before and is no again, so there is no change to announce.
    EXPECT_EQ(changes.count, 0);
    // The key lives in memory only; never in the preferences file.
    EXPECT_EQ(settings->deepgramAPIKey(), QStringLiteral("dg-typed-while-silent"));
    defaults().flush();
    QFile file(defaults().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("dg-typed-while-silent"));

    // A refusal comes from a keyring that is there, so the answer turns to yes although this key
    // was not saved.
    keychain.failNextWrites(1, { KeychainError::Kind::accessDenied, "Locked." });
    {
        ExpectQtWarning refused("Keychain save of");
        settings->setDeepgramAPIKey("dg-2");
    }
    EXPECT_TRUE(settings->canStoreAPIKeys());
    EXPECT_EQ(changes.count, 1);
    keychain.failNextWrites(1, noBackend);
    {
        ExpectQtWarning unsaved("Keychain save of");
        settings->setGeminiAPIKey("g");
    }
    EXPECT_FALSE(settings->canStoreAPIKeys());
    // The same key once more, now with no failure armed. The save succeeds and turns the answer
    // back to yes.
    settings->setGeminiAPIKey("g");
    EXPECT_TRUE(settings->canStoreAPIKeys());
    // One signal per turn: yes after the refusal, no after the missing backend, yes after the
    // successful save.
    EXPECT_EQ(changes.count, 3);
}

TEST_F(AppSettingsTest, LanguageChoiceIsMarkedForTheStoredModel)
{
    launchedBefore();
    auto settings = create();
    settings->setDefaultTranscriptionModel("m1");
    // The mark goes to the model that is current at this moment, so m1 has to be set first.
    settings->setPreferredLanguage("de");
    EXPECT_TRUE(defaults().boolValue("languageOverriddenFor_m1"));

    // m1 carries the mark, so its default "fr" is ignored and "de" stays. m2 has none and gets
    // "fr".
    settings->applyModelLanguageDefault("fr", "m1");
    EXPECT_EQ(settings->preferredLanguage(), QStringLiteral("de"));
    settings->applyModelLanguageDefault("fr", "m2");
    EXPECT_EQ(settings->preferredLanguage(), QStringLiteral("fr"));
    // A language applied as a model's default is not a choice by the user. If it left a mark,
    // later defaults for m2 would be blocked.
    EXPECT_FALSE(defaults().contains("languageOverriddenFor_m2"));
    EXPECT_FALSE(settings->applyingModelLanguageDefault());
    // An empty language means the model has no default, so the current one stays.
    settings->applyModelLanguageDefault("", "m3");
    EXPECT_EQ(settings->preferredLanguage(), QStringLiteral("fr"));
}

TEST_F(AppSettingsTest, ApiKeyByProvider)
{
    launchedBefore();
    auto settings = create();
    settings->setGroqAPIKey("gsk");
    settings->setGeminiAPIKey("gem");
    settings->setOpenaiAPIKey("sk");
    EXPECT_EQ(settings->apiKey(EnhancementProviderKind::groq), QStringLiteral("gsk"));
    EXPECT_EQ(settings->apiKey(EnhancementProviderKind::gemini), QStringLiteral("gem"));
    EXPECT_EQ(settings->apiKey(EnhancementProviderKind::openAI), QStringLiteral("sk"));
    // These kinds work without a key of the user's, so the answer is empty even with the three
    // keys set.
    for (auto kind :
        { EnhancementProviderKind::hosted, EnhancementProviderKind::local, EnhancementProviderKind::onDevice })
        EXPECT_TRUE(settings->apiKey(kind).isEmpty());
    EXPECT_EQ(EnhancementProviderKinds::forModel(EnhancementModel::gemini25FlashLite), EnhancementProviderKind::gemini);
    // No known model counts as the OpenAI kind.
    EXPECT_EQ(EnhancementProviderKinds::forModel(std::nullopt), EnhancementProviderKind::openAI);
}

TEST_F(AppSettingsTest, AIEnhancementOnOnceIsRememberedAcrossRestarts)
{
    auto settings = create();
    EXPECT_FALSE(settings->aiEnhancementEverEnabled());
    // The hosted provider has no key to check. It counts as set up once the user has switched AI
    // enhancement on, which has not happened yet.
    EXPECT_FALSE(settings->isEnhancementProviderSetUp(EnhancementModel::hosted));
    // Providers on this computer need nothing; keyed ones their key.
    EXPECT_TRUE(settings->isEnhancementProviderSetUp(EnhancementModel::localOllama));
    EXPECT_TRUE(settings->isEnhancementProviderSetUp(EnhancementModel::appleOnDevice));
    EXPECT_FALSE(settings->isEnhancementProviderSetUp(EnhancementModel::groqLlama));
    settings->setGroqAPIKey("gsk");
    EXPECT_TRUE(settings->isEnhancementProviderSetUp(EnhancementModel::groqLlama));
    // A key counts for its own provider alone.
    EXPECT_FALSE(settings->isEnhancementProviderSetUp(EnhancementModel::gemini25Flash));

    settings->setAiEnhancementEnabled(true);
    // Off again before the restart, so the next object cannot work out the answer from the current
    // state of the switch.
    settings->setAiEnhancementEnabled(false);
    settings = create();
    EXPECT_TRUE(settings->aiEnhancementEverEnabled());
    EXPECT_TRUE(settings->isEnhancementProviderSetUp(EnhancementModel::hosted));
    EXPECT_FALSE(settings->isEnhancementProviderSetUp(EnhancementModel::gemini25Flash));
}

TEST_F(AppSettingsTest, AIEnhancementSwitchedOnByAPowerModeIsNotTheUsersChoice)
{
    launchedBefore();
    auto settings = create();
    // A setter of its own: it changes the switch but leaves the record of the user's choice alone,
    // so the hosted provider does not become set up by it.
    settings->setAiEnhancementEnabledForPowerMode(true);
    EXPECT_TRUE(settings->aiEnhancementEnabled());
    EXPECT_FALSE(settings->isEnhancementProviderSetUp(EnhancementModel::hosted));
    // A later start finds it on in the preferences, and still knows who switched it on.
    settings = create();
    EXPECT_TRUE(settings->aiEnhancementEnabled());
    EXPECT_FALSE(settings->aiEnhancementEverEnabled());

    // The user's own switch counts, even on a switch that is on already.
    settings->setAiEnhancementEnabled(true);
    // Switching off for a power mode does not take back the user's earlier choice.
    settings->setAiEnhancementEnabledForPowerMode(false);
    EXPECT_TRUE(create()->aiEnhancementEverEnabled());
}

TEST_F(AppSettingsTest, TheEnhancementInForceNeedsTheSwitchAKnownModelAndItsProvider)
{
    auto settings = create();
    settings->setGroqAPIKey("gsk");
    // The switch, the selected model id and what should be in force. No value means that
    // dictations are not enhanced.
    const struct
    {
        bool on;
        const char* model;
        std::optional<EnhancementModel> inForce;
    } cases[] = {
        { false, "llama-3.3-70b-versatile", std::nullopt },
        { true, "llama-3.3-70b-versatile", EnhancementModel::groqLlama },
        // Switched on, but no Gemini key: the dictation would go out unchanged.
        { true, "gemini-2.5-flash", std::nullopt },
        { true, "ollama-local", EnhancementModel::localOllama },
        { true, "sayloren-hosted", EnhancementModel::hosted },
        { true, "no-such-model", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // The rows share one object, so both settings are written for each row. Switching on
        // through the user's setter also sets up the hosted provider, which the sayloren-hosted
        // row needs.
        settings->setAiEnhancementEnabled(c.on);
        settings->setSelectedEnhancementModel(c.model);
        // The Groq key is the only key set: groqLlama is in force and gemini is not. The local
        // model needs no key, and an unknown id gives nothing even with the switch on.
        EXPECT_EQ(settings->enhancementInForce(), c.inForce);
    }
}

TEST_F(AppSettingsTest, AIEnhancementSwitchedOnInThePreferencesFileCountsOnceTheProgramSawIt)
{
    launchedBefore();
    // Written straight to the defaults, past both setters, so the start itself has to notice it.
    defaults().setBool(QStringLiteral("aiEnhancementEnabled"), true);
    create();
    // Switched off again before the next start: the start that saw it on remembers it.
    defaults().setBool(QStringLiteral("aiEnhancementEnabled"), false);
    EXPECT_TRUE(create()->aiEnhancementEverEnabled());
}

#include "AppSettingsTest.moc"
