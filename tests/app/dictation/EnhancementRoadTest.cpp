/*
 * Runs dictations through the enhancement engine and checks what is inserted, what is posted to
 * the local server and what the user is told. The fixture puts its engine into the coordinator,
 * dictate() drives a take, and the tests read the result back from the fixture's log, notices and
 * history. They differ in settings, power mode and the server's answer, which is set before the
 * take begins. Several prepare a good answer they expect never to be fetched, so an empty request
 * list there means that nobody asked.
 */
#include "app/dictation/DictationFixture.h"
#include "platform/OnDeviceLanguageModel.h"
#include "services/enhancement/EnhancementEngine.h"
#include "services/enhancement/EnhancementRequests.h"
#include "services/enhancement/LocalCLIEnhancementProvider.h"
#include "services/enhancement/OnDeviceRefinementProvider.h"
#include "services/models/SpeechModelCatalog.h"
#include "services/text/TriggerWordRules.h"
#include "support/Await.h"
#include "support/LocalHttpServer.h"
#include "support/WaitUntil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QScopeGuard>

namespace {

const QString kHostedPath = QStringLiteral("/.netlify/functions/enhance");

// A dictation rewritten by the real enhancement engine, with the hosted service played by a local
// server.
class EnhancementRoadTest : public DictationFixture
{
protected:
    // The baseline keeps inserted text comparable word for word with what was spoken: vocabulary
    // biasing, filler removal and the trailing space are off, and so is enhancement. The
    // coordinator is made after the engine because the engine's pointer is handed over while the
    // coordinator is being built.
    EnhancementRoadTest()
    {
        EnhancementRequests::Options options;
        // The local server's own address is the base, so a hosted request ends there and can be
        // read back with sentBody().
        options.hostedBaseURL = server.url(QString());
        options.userID = QStringLiteral("installation");
        requests = std::make_unique<EnhancementRequests>(network, options);
        engine = std::make_unique<EnhancementEngine>(
            EnhancementEngine::Dependencies { settings(), rules, *requests, clock(), local, onDevice, {}, {}, {} });
        coordinator = makeDictationCoordinator([this](Swapped& services) { services.enhancement = engine.get(); });
        models.setCurrentModel(appleSpeechModel());
        settings().setRecorderStyle(RecorderStyle::slim);
        settings().setVocabularyBiasingEnabled(false);
        settings().setFillerRemovalEnabled(false);
        settings().setInsertSpaceAfterText(false);
        settings().setAiEnhancementEnabled(false);
        settings().setSelectedEnhancementModel(QStringLiteral("sayloren-hosted"));
        systemPermissions.screenCapture = false;
        // Rereads the permission after the refusal on the line above, so the two lines have to
        // stay in this order.
        permissions->checkScreenRecordingPermission();
    }

    // Dictates `spoken` and waits until the take is back to idle.
    void dictate(const QString& spoken)
    {
        startTake();
        coordinator->toggleDictation();
        runQueuedWork();
        transcription.liveCompletion(spoken);
        // A rewrite is a real HTTP exchange with the local server, so running the queued work once
        // may not be enough and the wait is on the state instead. A failed ASSERT here leaves only
        // this helper; the calling test goes on to its own checks.
        ASSERT_TRUE(waitUntil([this] { return state() == RecordingState::idle(); }));
        // The insertion ends; the records keep the take.
        runQueuedWork();
    }

    // Parses the latest request only. With no request it returns an empty object, so a test that
    // expects a field fails on the comparison instead of reading the last element of an empty
    // list.
    QJsonObject sentBody() const
    {
        return server.requests().isEmpty() ? QJsonObject()
                                           : QJsonDocument::fromJson(server.requests().last().body).object();
    }

    // Declaration order matters: the engine is built from the rules, the requests and both
    // providers, and the requests from the network manager. Members are destroyed in reverse, so
    // the engine goes first and the network manager outlives the requests that use it.
    LocalHttpServer server;
    QNetworkAccessManager network;
    TriggerWordRules rules { defaults() };
    LocalCLIEnhancementProvider local { clock(), {} };
    OnDeviceRefinementProvider onDevice { OnDeviceLanguageModel::shared() };
    std::unique_ptr<EnhancementRequests> requests;
    std::unique_ptr<EnhancementEngine> engine;
};

TEST_F(EnhancementRoadTest, WithNothingSetUpATriggerPhraseStaysInTheTextAndNothingLeavesTheComputer)
{
    // First-start settings: AI enhancement off and never on, the hosted model chosen, no key; the
    // built-in trigger rules.
    settings().setRecorderStyle(RecorderStyle::mini);
    // Both checks pin the starting state. If the defaults changed, the test could pass for another
    // reason than the one it is about.
    ASSERT_FALSE(settings().aiEnhancementEverEnabled());
    ASSERT_EQ(settings().selectedEnhancementModel(), QStringLiteral("sayloren-hosted"));
    server.setResponse(kHostedPath, { 200, R"({"enhanced":"Rewritten."})", "application/json", {} });

    for (const QString& spoken :
        { QStringLiteral("can you fix this bug before friday"), QStringLiteral("I need to make it formal today"),
            QStringLiteral("Can you summarize what we agreed with the landlord") }) {
        // Clearing the log for each phrase lets the exact list comparison below also prove that
        // the phrase was inserted just once.
        log.clear();
        dictate(spoken);
        // The mini recorder style set above goes with insertion in word groups, where the tests
        // that keep the slim style expect insertText.
        EXPECT_EQ(log.filter("TextInsertionManager.insert"),
            QStringList { "TextInsertionManager.insertInWordGroups(" + spoken + ", 3, 0.012)" });
    }
    // Checked after the loop, so one request from any of the three phrases fails it.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(notices().join('\n').contains(QStringLiteral("Enhancement")));
}

TEST_F(EnhancementRoadTest, ACodeWindowOnAFreshProfileKeepsTheUsersSettingsAndSendsNothing)
{
    // The speech catalog, with no key for its cloud engines.
    models.setAvailableModels(SpeechModelCatalog::builtInModels());
    ModelManager::setShared(&models);
    // The shared pointer refers to a fixture member. The guard clears it on every way out,
    // including the early return of a failed ASSERT, so later tests do not find a dangling
    // pointer.
    const auto unregister = qScopeGuard([] { ModelManager::setShared(nullptr); });
    ASSERT_FALSE(settings().aiEnhancementEverEnabled());
    // Taken before the power mode is applied, to compare with afterwards. This local string hides
    // the fixture's engine member for the rest of the test.
    const QString engine = settings().defaultTranscriptionModel();
    const QString prompt = settings().customEnhancementPrompt();
    server.setResponse(kHostedPath, { 200, R"({"enhanced":"Rewritten."})", "application/json", {} });

    // The window of class "Code" in front: the built-in "Code & Technical" profile is the one in force.
    workspace.setFrontmostApplication(FakeWorkspace::application(QStringLiteral("com.microsoft.VSCode")));
    await(powerModes.PowerModeManager::detectAndApplyPowerMode());
    // Stops the test here if no mode was chosen, since the next line dereferences the optional.
    ASSERT_TRUE(powerModes.currentPowerMode().has_value());
    EXPECT_EQ(powerModes.currentPowerMode()->name, QStringLiteral("Code & Technical"));
    EXPECT_FALSE(settings().aiEnhancementEnabled());
    EXPECT_EQ(settings().selectedEnhancementModel(), QStringLiteral("sayloren-hosted"));
    EXPECT_EQ(settings().customEnhancementPrompt(), prompt);
    EXPECT_EQ(settings().defaultTranscriptionModel(), engine);

    const QString spoken = QStringLiteral("rename the variable before the build");
    dictate(spoken);
    EXPECT_EQ(
        log.filter("TextInsertionManager.insert"), QStringList { "TextInsertionManager.insertText(" + spoken + ")" });
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(settings().aiEnhancementEverEnabled());
}

TEST_F(EnhancementRoadTest, ASpokenTriggerRewritesTheDictationWithItsPrompt)
{
    // AI enhancement was on once: the hosted service is one the user has chosen.
    settings().setAiEnhancementEnabled(true);
    // The switch ends up off while the record of its having been on remains, so the spoken trigger
    // alone asks for the rewrite.
    settings().setAiEnhancementEnabled(false);
    // The answer carries two leading spaces and a trailing newline; the expected insertion has
    // neither, so the trimming is tested too.
    server.setResponse(
        kHostedPath, { 200, R"({"enhanced":"  Dear team, the report is ready.\n"})", "application/json", {} });
    dictate(QStringLiteral("make it formal the report is ready"));

    EXPECT_EQ(log.filter("TextInsertionManager.insertText"),
        QStringList { "TextInsertionManager.insertText(Dear team, the report is ready.)" });
    const QJsonObject body = sentBody();
    // The trigger phrase is cut before sending: "make it formal the report is ready" goes out as
    // "the report is ready".
    EXPECT_EQ(body.value("transcript").toString(), QStringLiteral("the report is ready"));
    // The rule is picked by its position, so reordering the default rules means changing this
    // index.
    EXPECT_EQ(body.value("prompt").toString(), TriggerWordRules::defaultRules().at(3).enhancementPrompt);
    EXPECT_EQ(body.value("userId").toString(), QStringLiteral("installation"));
}

TEST_F(EnhancementRoadTest, ATriggerPhraseSaidAloneArrivesAsSaid)
{
    // The cut leaves nothing to rewrite: the dictation is not lost to an empty rewrite.
    server.setResponse(kHostedPath, { 200, R"({"enhanced":"Rewritten."})", "application/json", {} });
    // On runs first, so the second pass has enhancement off but used before, the state in which a
    // trigger with text after it does get a rewrite.
    for (const bool enhancementOn : { true, false }) {
        SCOPED_TRACE(enhancementOn);
        settings().setAiEnhancementEnabled(enhancementOn);
        log.clear();
        dictate(QStringLiteral("Fix this."));
        EXPECT_EQ(log.filter("TextInsertionManager.insert"),
            QStringList { QStringLiteral("TextInsertionManager.insertText(Fix this.)") });
        ASSERT_FALSE(history.transcriptions().isEmpty());
        EXPECT_EQ(history.transcriptions().first().text, QStringLiteral("Fix this."));
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(EnhancementRoadTest, AFailedRewriteInsertsTheCleanedTextAndSaysWhy)
{
    settings().setAiEnhancementEnabled(true);
    // The error text in this body has to turn up in the notice below, after the "AI API error: "
    // prefix.
    server.setResponse(kHostedPath, { 503, R"({"error":"Service busy"})", "application/json", {} });
    dictate(QStringLiteral("the report is ready"));

    EXPECT_EQ(log.filter("TextInsertionManager.insertText"),
        QStringList { "TextInsertionManager.insertText(the report is ready)" });
    EXPECT_TRUE(notices().contains(
        QStringLiteral("Enhancement Failed | Using original transcription. Error: AI API error: Service busy")))
        << notices().join('\n').toStdString();
    // Exactly one entry: the failed rewrite neither loses the take nor records it twice. The check
    // also guards the first() below.
    ASSERT_EQ(history.transcriptions().size(), 1);
    EXPECT_TRUE(history.transcriptions().first().processingMetadata->usedFallback);
}

TEST_F(EnhancementRoadTest, ARewriteFarLongerThanTheDictationIsNotTyped)
{
    // A model that ran on: hundreds of kilobytes of tags for a five-word dictation.
    settings().setAiEnhancementEnabled(true);
    // 6 + 3 × 150,000 = 450,006 characters, against 19 in the dictation, so the test does not
    // depend on where exactly the limit lies.
    const QString runaway = QStringLiteral("Sure. ") + QStringLiteral("<a>").repeated(150'000);
    server.setResponse(kHostedPath,
        { 200, QJsonDocument(QJsonObject { { "enhanced", runaway } }).toJson(QJsonDocument::Compact),
            "application/json", {} });
    dictate(QStringLiteral("the report is ready"));

    // The shorter filter also catches insertion in word groups, so the runaway text cannot slip
    // past by another insertion method.
    EXPECT_EQ(log.filter("TextInsertionManager.insert"),
        QStringList { "TextInsertionManager.insertText(the report is ready)" });
    const QString reason
        = QStringLiteral("AI output was far longer than the text it was asked to rewrite, so it was not used.");
    EXPECT_TRUE(
        notices().contains(QStringLiteral("Enhancement Failed | Using original transcription. Error: ") + reason))
        << notices().join('\n').toStdString();
    ASSERT_EQ(history.transcriptions().size(), 1);
    const auto item = history.transcriptions().first();
    EXPECT_EQ(item.text, QStringLiteral("the report is ready"));
    EXPECT_TRUE(item.processingMetadata->usedFallback);
    // The history keeps the same reason that the notice shows, without the notice's leading words.
    EXPECT_EQ(item.processingMetadata->fallbackReason, reason);
}

} // namespace
