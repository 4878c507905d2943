/*
 * Checks what an intent does to a dictation and what it answers, by two routes. Some cases call
 * the intents directly through ask() and move the fake engines and the clock by hand. Others run
 * the real binary with `--intent`, whose message reaches an IntentServer in this process over the
 * socket that listen() opens. Both routes act on the fixture's coordinator, app state, history and
 * pasteboard, so the effects can be read there after either one. The last two tests do without the
 * fixture and run the command against an absent or a silent instance.
 */
#include "app/delegate/AppIntents.h"

#include "app/dictation/DictationFixture.h"
#include "platform/InstanceLock.h"
#include "support/HistoryItems.h"
#include "support/QtWarnings.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakePasteboard.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

namespace {
const QString kApplication = QStringLiteral(SAYLOREN_BINARY_DIR "/bin/sayloren");

// What a run of the program left behind. Both texts are trimmed, so the tests compare them without
// the final newline.
struct CommandResult
{
    // Stays -1 when there is no exit code to report: the program did not start, did not end in
    // time, or crashed.
    int exitCode = -1;
    QString out;
    QString err;
};

// The real program run as `sayloren <arguments>` in a session whose runtime folder is `runtimeDir`,
// with no display: sending an intent needs none. Its wait spins the event loop, so an instance
// hosted by the test answers meanwhile.
CommandResult runProgram(const QStringList& arguments, const QString& runtimeDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The logging rules go as well, because the tests compare standard error word for word and
    // rules set by the developer could add lines to it.
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_LOGGING_RULES" })
        environment.remove(QString::fromLatin1(name));
    environment.insert("XDG_RUNTIME_DIR", runtimeDir);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(kApplication, arguments);
    // ADD_FAILURE is used because ASSERT macros cannot return from a function with a result. A
    // program still running at this point is killed by the QProcess destructor.
    if (!process.waitForStarted() || !waitUntil([&] { return process.state() == QProcess::NotRunning; })) {
        ADD_FAILURE() << "sayloren " << arguments.join(' ').toStdString() << " did not end";
        return {};
    }
    CommandResult result;
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    result.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return result;
}

// A fresh owner-only runtime folder, as the session gives one.
QString makeRuntimeDir(const QString& path)
{
    QDir().mkpath(path);
    // Only the last folder of the path gets these permissions. Parents that mkpath creates keep
    // the default ones, so a nested folder needs a call for each level that has to be private.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Items differ in age by their minute alone: item("a", 1) is dated 09:01 and item("b", 5) 09:05 on
// the same day, so the second is newer. The minute must lie between 0 and 59 to give a valid time.
TranscriptionHistoryItem item(const QString& text, int minute)
{
    TranscriptionHistoryItem made;
    made.id = QUuid::createUuid();
    made.text = text;
    made.date = QDateTime(QDate(2026, 3, 1), QTime(9, minute), Qt::UTC);
    return made;
}

// A take whose cloud transcription failed, kept with its recording and the reason as its text.
TranscriptionHistoryItem failedItem(int minute)
{
    // Only the date is taken from item(), which puts failed takes and transcripts with the same
    // minute at the same moment.
    return failedTakeAt(item(QString(), minute).date);
}
} // namespace

// A running instance in the test process: the real coordinator over the capture fakes answers the
// intents on the single-instance socket of the runtime folder the command line is given.
class AppIntentsTest : public DictationFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(kApplication));
        // The runtime folder itself was made by its member initializer; this adds the private
        // subfolder in which listen() places the socket.
        makeRuntimeDir(runtimeDir + "/sayloren");
    }

    // Makes this process the primary instance and begins to answer the command line. The callback
    // looks up `intents` when a message arrives, so it would also use an object made later by
    // restartSession().
    void listen(uid_t allowedPeerUid = InstanceLock::currentUid())
    {
        lock = std::make_unique<InstanceLock>(runtimeDir + "/sayloren/instance", allowedPeerUid, clock());
        // An error while acquiring counts as the secondary role, so one check covers both a
        // failure and a socket that somebody else holds.
        ASSERT_EQ(lock->acquire().valueOr(InstanceLock::Role::secondary), InstanceLock::Role::primary);
        server = std::make_unique<IntentServer>(*lock,
            [this](IntentServer::Intent intent, const IntentServer::Reply& reply) { intents->perform(intent, reply); });
    }

    // Performs the intent; its answer is filled in when it is given, once.
    std::shared_ptr<std::optional<IntentServer::Answer>> ask(IntentServer::Intent intent)
    {
        // The callback shares ownership of this slot, so an answer may come long after ask() has
        // returned. An empty optional means that no answer has been given yet.
        auto answer = std::make_shared<std::optional<IntentServer::Answer>>();
        intents->perform(intent, [answer](const IntentServer::Answer& given) {
            EXPECT_FALSE(answer->has_value()) << "a second answer: " << given.dialog.toStdString();
            *answer = given;
        });
        return answer;
    }

    // A Whisper model chosen but not yet in the engine: a start loads it first.
    void chooseWhisperToLoad()
    {
        chooseLoadedWhisper();
        // With the model still chosen but no loaded name, the next start has to request a load,
        // whose completion then waits in `whisper.loadCompletions` for the test to call it.
        whisper.loadedName.reset();
    }
    void failTheLoad()
    {
        // Exactly one load must be pending. Its completion is taken off the list before it is
        // called, so it cannot be called a second time.
        ASSERT_EQ(whisper.loadCompletions.size(), 1);
        whisper.loadCompletions.takeFirst()(unexpected(WhisperEngine::WhisperError(
            WhisperEngine::WhisperError::Case::modelLoadFailed, Error(QStringLiteral("The model file is damaged.")))));
    }

    // Needs listen() first, unless the test wants no instance to be found. It returns only when
    // the program has ended.
    CommandResult intent(const QString& name) { return runProgram({ "--intent", name }, runtimeDir); }

    QString runtimeDir = makeRuntimeDir(env.path("xdg"));
    FakePasteboard pasteboard;
    std::unique_ptr<AppIntents> makeIntents()
    {
        return std::make_unique<AppIntents>(
            AppIntents::Dependencies { *coordinator, appState, pasteboard, history, clock() });
    }
    // A fresh coordinator, idle, and the intents over it.
    void restartSession()
    {
        // The intents were built over the old coordinator, so they go before the next line
        // replaces it.
        intents.reset();
        coordinator = makeDictationCoordinator();
        intents = makeIntents();
        appState.setRecordingState(RecordingState::idle());
        // A table case may have left a failing outcome here, which would otherwise carry over into
        // the next start.
        audio.startOutcome = AudioManager::StartOutcome::started();
    }

    // Members are initialized in the order they are declared, so the pasteboard handed over by
    // makeIntents() must stand above this line. In reverse order the server is destroyed first,
    // then the lock it was built on, and then the intents its callback uses.
    std::unique_ptr<AppIntents> intents = makeIntents();
    std::unique_ptr<InstanceLock> lock;
    std::unique_ptr<IntentServer> server;
};

// One whole take driven from the command line: the first toggle starts it, the second moves it to
// processing, and the fake engine's transcript brings it into the history and back to idle.
TEST_F(AppIntentsTest, ToggleFromTheCommandLineStartsAndStopsATake)
{
    chooseLoadedWhisper();
    listen();

    const CommandResult started = intent("toggle");
    EXPECT_EQ(started.out, "Toggled Sayloren dictation.");
    EXPECT_EQ(started.exitCode, 0) << started.err.toStdString();
    EXPECT_EQ(state(), RecordingState::recording());
    EXPECT_EQ(log.filter("AudioManager.startRecording").size(), 1);

    const CommandResult stopped = intent("toggle");
    EXPECT_EQ(stopped.out, "Toggled Sayloren dictation.");
    EXPECT_EQ(stopped.exitCode, 0) << stopped.err.toStdString();
    EXPECT_EQ(state(), RecordingState::processing());
    runQueuedWork();

    // The take's transcript goes its usual way.
    WhisperTranscriptionResult result;
    result.outputText = result.originalText = QStringLiteral("dictated through an intent");
    whisper.streamingEndCompletion(result);
    runQueuedWork();
    ASSERT_EQ(history.transcriptions().size(), 1);
    EXPECT_EQ(history.transcriptions().first().originalText, "dictated through an intent");
    EXPECT_EQ(state(), RecordingState::idle());

    // Stop outside a take answers as always and changes nothing.
    runAllQueuedWork();
    // Queued work is run before the log is cleared, so no late entry of the finished take can be
    // mistaken for an effect of the stop.
    log.clear();
    const CommandResult idleStop = intent("stop");
    EXPECT_EQ(idleStop.out, "Stopped Sayloren dictation.");
    EXPECT_EQ(idleStop.exitCode, 0);
    EXPECT_EQ(log, QStringList());
    EXPECT_EQ(state(), RecordingState::idle());
}

// Each case asks directly and expects the answer at once, without running queued work, since
// nothing has to be loaded first.
TEST_F(AppIntentsTest, StartAnswersByWhatTheStartDid)
{
    struct Case
    {
        const char* name;
        // Runs after restartSession(), so it sets only what differs from a fresh idle session.
        std::function<void()> arrange;
        QString dialog;
        RecordingState stateAfter;
    };
    const Case cases[] = {
        { "model ready", [this] { chooseLoadedWhisper(); }, AppIntents::kListeningDialog, RecordingState::recording() },
        { "no model", [this] { models.setCurrentModel(std::nullopt); },
            "Sayloren could not start dictation: Please select a transcription model in AI Models settings",
            RecordingState::idle() },
        { "capture fails",
            [this] {
                chooseLoadedWhisper();
                audio.startOutcome = AudioManager::StartOutcome::failed("busy");
            },
            QStringLiteral("Sayloren could not start dictation: busy"), RecordingState::idle() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartSession();
        c.arrange();
        // One pattern serves the whole table. The first two alternatives fit the missing model,
        // while `^busy$` matches only a message that is exactly the reason given by the capture.
        ExpectQtWarning logged(QStringLiteral("No model selected|Please select|^busy$"));
        const auto answer = ask(IntentServer::Intent::startDictation);
        ASSERT_TRUE(answer->has_value());
        EXPECT_EQ((*answer)->dialog, c.dialog);
        // The listening dialog is the only successful outcome in this table, so success is derived
        // from it and not listed for each case.
        EXPECT_EQ((*answer)->succeeded, c.dialog == AppIntents::kListeningDialog);
        EXPECT_EQ(state(), c.stateAfter);
    }

    // A Start during a take leaves it alone and still listens.
    restartSession();
    chooseLoadedWhisper();
    startTake();
    // The state alone could not tell the running take from a new one that replaced it, so the
    // session ids are compared.
    const QUuid running = coordinator->activeRecordingSession()->id;
    const auto again = ask(IntentServer::Intent::startDictation);
    ASSERT_TRUE(again->has_value());
    EXPECT_EQ((*again)->dialog, AppIntents::kListeningDialog);
    EXPECT_EQ(coordinator->activeRecordingSession()->id, running);
    EXPECT_EQ(log, QStringList());
}

// A start that has to load its model first answers with what came of the load, not before.
TEST_F(AppIntentsTest, StartAndToggleAnswerOnceTheModelLoadHasAnOutcome)
{
    struct Case
    {
        const char* name;
        IntentServer::Intent intent;
        // What becomes of the load in the last millisecond of the wait: it completes, it fails, or
        // time runs out.
        std::function<void()> load;
        QString dialog;
        bool succeeded;
        RecordingState stateAfter;
    };
    const QString loadFailed = "Sayloren could not start dictation: Failed to load model: The model file is damaged.";
    const QString stillLoading = "Sayloren could not start dictation: Whisper Small is still loading.";
    const auto loads = [this] {
        // The assertion returns from the lambda only. The check for an answer after the call then
        // ends the test.
        ASSERT_EQ(whisper.loadCompletions.size(), 1);
        whisper.loadCompletions.takeFirst()({});
    };
    const auto fails = [this] { failTheLoad(); };
    // The load stays pending. Since the loop has already advanced the clock by kLoadWaitMs - 1,
    // this goes well past the limit.
    const auto outlasts = [this] { clock().advance(AppIntents::kLoadWaitMs); };
    const Case cases[] = {
        { "start, loaded", IntentServer::Intent::startDictation, loads, AppIntents::kListeningDialog, true,
            RecordingState::recording() },
        { "toggle, loaded", IntentServer::Intent::toggleDictation, loads, AppIntents::kToggledDialog, true,
            RecordingState::recording() },
        { "start, load fails", IntentServer::Intent::startDictation, fails, loadFailed, false, RecordingState::idle() },
        { "toggle, load fails", IntentServer::Intent::toggleDictation, fails, loadFailed, false,
            RecordingState::idle() },
        { "toggle, load outlasts the wait", IntentServer::Intent::toggleDictation, outlasts, stillLoading, false,
            RecordingState::loadingModel("Whisper Small") },
    };
    // Each case stops one millisecond short of the limit to show that no answer comes early, then
    // applies its outcome. A load that completes at that point still counts as a normal start, and
    // one that outlasts the wait is answered as a failure while the state stays on loading.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartSession();
        chooseWhisperToLoad();
        ExpectQtWarning logged(QStringLiteral("damaged"));
        const auto answer = ask(c.intent);
        EXPECT_EQ(state(), RecordingState::loadingModel("Whisper Small"));
        // Work already queued is run first, so that an answer waiting in the queue would show up
        // in the check below.
        runAllQueuedWork();
        clock().advance(AppIntents::kLoadWaitMs - 1);
        EXPECT_FALSE(answer->has_value());

        c.load();
        runAllQueuedWork();
        ASSERT_TRUE(answer->has_value());
        EXPECT_EQ((*answer)->dialog, c.dialog);
        EXPECT_EQ((*answer)->succeeded, c.succeeded);
        EXPECT_EQ(state(), c.stateAfter);
        // Nothing that happens later answers again.
        clock().advance(AppIntents::kLoadWaitMs);
        // Only the case that outlasts the wait still has a load pending here. Dropping it lets any
        // case placed after it find the single load it asserts.
        whisper.loadCompletions.clear();
        runAllQueuedWork();
    }
}

// An on-device model's take starts once its model is ready, however long the first download takes:
// the answer given when the wait runs out must not call that start a failure.
TEST_F(AppIntentsTest, StartOutlastedByAnOnDeviceLoadSaysTheTakeStartsOnceLoaded)
{
    chooseLoadedWhisper();
    models.usableModelIds.insert(parakeetModel().id);
    models.setCurrentModel(parakeetModel());
    const auto answer = ask(IntentServer::Intent::startDictation);
    EXPECT_EQ(state(), RecordingState::loadingModel("Parakeet V3"));
    // This is the same wait that makes a slow Whisper load a failure in the table above. Here the
    // answer is a success although nothing is being recorded yet.
    clock().advance(AppIntents::kLoadWaitMs);
    runAllQueuedWork();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->dialog, "Sayloren starts listening once Parakeet V3 has loaded.");
    EXPECT_TRUE((*answer)->succeeded);

    // The load ends after the answer was given. The take must still start, and the callback in
    // ask() would report a second answer.
    ASSERT_EQ(parakeet.loadCompletions.size(), 1);
    parakeet.loadCompletions.takeFirst()({});
    runAllQueuedWork();
    EXPECT_EQ(state(), RecordingState::recording());
}

// An earlier take whose text is still being typed is not the one loading: the answer follows the
// model the start prepares.
TEST_F(AppIntentsTest, SlowOnDeviceLoadIsAnsweredForItsOwnModelWhileAnEarlierTakeStillTypes)
{
    models.setCurrentModel(appleSpeechModel());
    // Holding the insertion's completion keeps the first take unfinished even after its transcript
    // has arrived and the state is idle again.
    insertion.holdCompletions = true;
    startTake();
    coordinator->toggleDictation();
    runQueuedWork();
    transcription.liveCompletion(QStringLiteral("earlier words"));
    runAllQueuedWork();
    // Both conditions are needed for the overlap under test: the state is free for a new start
    // while one insertion is still open.
    ASSERT_EQ(state(), RecordingState::idle());
    ASSERT_EQ(insertion.pendingCompletions.size(), 1);

    models.usableModelIds.insert(parakeetModel().id);
    models.setCurrentModel(parakeetModel());
    const auto answer = ask(IntentServer::Intent::startDictation);
    ASSERT_EQ(state(), RecordingState::loadingModel("Parakeet V3"));
    clock().advance(AppIntents::kLoadWaitMs);
    runAllQueuedWork();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->dialog, "Sayloren starts listening once Parakeet V3 has loaded.");
    EXPECT_TRUE((*answer)->succeeded);
}

// A toggle is judged by what this one press did. Stopping a take that is being transcribed
// succeeds, while a press that meets a running load or only clears an error has started nothing
// and is answered as a failure.
TEST_F(AppIntentsTest, ToggleAnswersWithWhatItsPressDid)
{
    struct Case
    {
        const char* name;
        RecordingState before;
        QString dialog;
        bool succeeded;
    };
    const Case cases[] = {
        { "stops a take being transcribed", RecordingState::processing(), AppIntents::kToggledDialog, true },
        { "a load is running", RecordingState::loadingModel("Whisper Small"),
            "Sayloren could not start dictation: Whisper Small is still loading.", false },
        { "puts away an error", RecordingState::error("x"), AppIntents::kStartRefusedDialog, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartSession();
        chooseLoadedWhisper();
        // The state is set directly on a fresh session, so no real take or load stands behind it.
        appState.setRecordingState(c.before);
        const auto answer = ask(IntentServer::Intent::toggleDictation);
        // The clock has not moved, so a press during a load that is already running is answered at
        // once and does not use up the wait.
        ASSERT_TRUE(answer->has_value());
        EXPECT_EQ((*answer)->dialog, c.dialog);
        EXPECT_EQ((*answer)->succeeded, c.succeeded);
        EXPECT_EQ(log.filter("AudioManager.startRecording").size(), 0);
    }
}

TEST_F(AppIntentsTest, ToggleWhoseModelFailsToLoadEndsTheCommandLineWithAFailure)
{
    chooseWhisperToLoad();
    listen();
    // The load fails while the command waits for its answer.
    QObject::connect(&appState, &AppState::recordingStateChanged, &appState, [this](const RecordingState& changed) {
        // The signal is sent from within the start, which may not have handed its completion to
        // the engine yet. Queuing the call lets the start return first, so that failTheLoad()
        // finds the one load it asserts.
        if (changed.is(RecordingState::Case::loadingModel))
            QMetaObject::invokeMethod(
                &appState, [this] { failTheLoad(); }, Qt::QueuedConnection);
    });
    ExpectQtWarning logged(QStringLiteral("damaged"));
    const CommandResult failed = intent("toggle");
    EXPECT_EQ(failed.out, "Sayloren could not start dictation: Failed to load model: The model file is damaged.");
    EXPECT_EQ(failed.exitCode, IntentServer::kFailureExitCode) << failed.err.toStdString();
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_EQ(log.filter("AudioManager.startRecording").size(), 0);
}

// The refusal from the `no model` case, carried over the socket. It is still an answer from the
// instance, so its text is read from standard output and the exit code marks it as a failure.
TEST_F(AppIntentsTest, RefusedStartEndsTheCommandLineWithAFailure)
{
    models.setCurrentModel(std::nullopt);
    listen();
    ExpectQtWarning logged(QStringLiteral("No model selected|Please select"));
    const CommandResult refused = intent("start");
    EXPECT_EQ(
        refused.out, "Sayloren could not start dictation: Please select a transcription model in AI Models settings");
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_EQ(state(), RecordingState::idle());
}

// Copying picks by date, trims the text and leaves the pasteboard alone when there is nothing to
// copy. A failed take is skipped in favour of an older transcript, but a blank newest transcript
// is not: it ends the search with nothing copied.
TEST_F(AppIntentsTest, CopyTakesTheNewestTranscriptByDate)
{
    struct Case
    {
        const char* name;
        QList<TranscriptionHistoryItem> items;
        // Empty when the pasteboard must keep what the user had copied.
        std::optional<QString> copied;
    };
    // In the second case the items are dated 09:01, 09:05 and 09:03, so the middle one wins and
    // arrives as "newest one" without its spaces and newline. In the third, two items share 09:05
    // and the one earlier in the list is taken.
    const Case cases[] = {
        { "empty history", {}, std::nullopt },
        { "newest by date, not by position", { item("older", 1), item("  newest one \n", 5), item("middle", 3) },
            "newest one" },
        { "equal dates: the first in the list", { item("old", 1), item("first", 5), item("second", 5) }, "first" },
        { "newest is blank", { item("older text", 1), item(" \n\t ", 5) }, std::nullopt },
        { "a failed take is passed over", { item("older text", 1), failedItem(5) }, "older text" },
        { "only a failed take", { failedItem(5) }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, so text copied by an earlier case cannot pass for the result of
        // this one.
        pasteboard.setString(QStringLiteral("what the user had copied"));
        history.setTranscriptions(c.items);
        const auto answer = ask(IntentServer::Intent::copyLastTranscript);
        ASSERT_TRUE(answer->has_value());
        EXPECT_EQ((*answer)->dialog, c.copied ? AppIntents::kCopiedDialog : AppIntents::kNothingToCopyDialog);
        EXPECT_EQ((*answer)->succeeded, c.copied.has_value());
        EXPECT_EQ(pasteboard.string(), c.copied.value_or(QStringLiteral("what the user had copied")));
    }

    // The table needs no socket; the instance starts listening only for this last copy through the
    // command line.
    listen();
    history.setTranscriptions({ item("from the command line", 1) });
    const CommandResult copied = intent("copy-last");
    EXPECT_EQ(copied.out, "Copied your last transcript.");
    EXPECT_EQ(copied.exitCode, 0);
    EXPECT_EQ(pasteboard.string(), "from the command line");
}

// The refusal happens at the connection, before any intent is performed. It therefore appears on
// standard error with nothing on standard output, unlike an intent that was heard and could not be
// carried out.
TEST_F(AppIntentsTest, PeerOfAnotherUserIsRefusedAndNothingRuns)
{
    chooseLoadedWhisper();
    // Ours is the only user that can reach the socket, so the instance is told to hear someone else.
    listen(InstanceLock::currentUid() + 1);
    ExpectQtWarning refusedLog("Refused a connection from another user");
    const CommandResult refused = intent("toggle");
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "Sayloren could not carry out the intent: The running instance refused the message.");
    EXPECT_EQ(state(), RecordingState::idle());
    // The filter names no method, so any logged call to the audio manager would fail the test, not
    // just a start.
    EXPECT_EQ(log.filter("AudioManager").size(), 0);
    EXPECT_EQ(refusedLog.matched(), 1);
}

TEST(AppIntentsCommandLineTest, SaysWhenNoInstanceRunsOrTheIntentIsUnknown)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Nothing is created inside this folder, so the command finds no socket to connect to.
    const QString runtimeDir = makeRuntimeDir(root.filePath("xdg"));

    const CommandResult notRunning = runProgram({ "--intent", "toggle" }, runtimeDir);
    EXPECT_EQ(notRunning.exitCode, IntentServer::kFailureExitCode);
    EXPECT_EQ(notRunning.out, "");
    EXPECT_EQ(notRunning.err, "Sayloren is not running. Start Sayloren, then try again.");

    // The name is missing, is not one the command line offers, or differs only in case. No
    // instance runs here either, yet the usage text is expected, so bad arguments must be reported
    // ahead of a missing instance.
    for (const QStringList& arguments :
        { QStringList { "--intent" }, QStringList { "--intent", "activate" }, QStringList { "--intent", "Toggle" } }) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CommandResult usage = runProgram(arguments, runtimeDir);
        EXPECT_EQ(usage.exitCode, IntentServer::kUsageExitCode);
        EXPECT_EQ(usage.err, "Usage: sayloren --intent toggle|start|stop|copy-last");
    }
}

// An instance that accepts the connection but gives no answer must not hold the command forever.
// Whether the peer stays silent or hangs up, the message and exit code are the same.
TEST(AppIntentsCommandLineTest, InstanceThatNeverAnswersEndsTheCommandWithAFailure)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString runtimeDir = makeRuntimeDir(root.filePath("xdg"));
    makeRuntimeDir(runtimeDir + "/sayloren");

    // A hung instance: the connection is made, the line is never answered.
    for (const bool hangsUp : { false, true }) {
        SCOPED_TRACE(hangsUp ? "hangs up without an answer" : "never answers");
        // Created anew in each round. Its destructor closes the server and removes the socket
        // file, which frees the path for the next listen().
        QLocalServer hung;
        ASSERT_TRUE(hung.listen(runtimeDir + "/sayloren/instance"));
        // Without this handler the connection stays open and unread, so the command has to give up
        // by itself, and soon enough for the wait in runProgram().
        if (hangsUp) {
            QObject::connect(&hung, &QLocalServer::newConnection, &hung, [&hung] {
                // nextPendingConnection() returns null once no connection is left, which ends the
                // loop.
                while (QLocalSocket* peer = hung.nextPendingConnection())
                    peer->abort();
            });
        }
        const CommandResult result = runProgram({ "--intent", "toggle" }, runtimeDir);
        EXPECT_EQ(result.exitCode, IntentServer::kFailureExitCode);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Sayloren could not carry out the intent: The running instance did not answer.");
    }
}
