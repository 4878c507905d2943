#include "ApplicationWindows.h"
#include "platform/UserDefaults.h"
#include "platform/whisper/WhisperCppLibrary.h"
#include "services/enhancement/EnhancementRequests.h"
#include "services/models/WhisperModelFolderValidator.h"
#include "services/models/WhisperModelStorage.h"
#include "services/records/DictationPerformanceMonitor.h"
#include "services/records/HistoryJournal.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/text/DictionaryEntries.h"
#include "services/text/FillerWords.h"
#include "services/text/UserDictionary.h"
#include "support/AudioFixtures.h"
#include "support/FakeNotificationService.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/LocalHttpServer.h"
#include "support/PrivateSessionBus.h"
#include "support/PulseAudioServer.h"
#include "support/SynthesizedSpeech.h"
#include "support/WaitUntil.h"
#include "support/X11TestClient.h"
#include "support/X11TextWindow.h"
#include "support/Xclip.h"
#include "support/XvfbServer.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/prctl.h>

namespace {

const QString kApplication = QStringLiteral(SAYLOREN_BINARY_DIR "/bin/sayloren");
// The push-to-talk key: F8, stored as its virtual key code with no modifiers.
constexpr int kShortcutKeyCode = 100;
constexpr const char* kShortcutKeysym = "F8";
// The source the application records from: the null sink's monitor offered as a microphone, since
// Qt lists no monitor sources.
const QString kMicrophone = QStringLiteral("sayloren_test_microphone");
// Generous bounds for a loaded two-core machine; a passing run takes a fraction of them.
constexpr int kStartLimitMs = 60000;
// Beyond the enhancement request's own 60 s deadline, after which the raw text is delivered.
constexpr int kTextLimitMs = 90000;
// Push-to-talk takes a release at least 0.3 s after the press as a stop; a shorter one is a tap.
constexpr qint64 kShortestHoldMs = 600;
// A pause after the last word before letting go, as people make: a slow (sanitizer) build's
// recognizer catches up on the speech meanwhile instead of after the release, where it has a deadline.
constexpr qint64 kLetGoAfterSpeechMs = 1500;
// How long an open menu keeps its place before it is clicked.
constexpr qint64 kMenuSettledMs = 400;

// A Whisper model of the catalog.
const QString kWhisperModel = QStringLiteral("openai_whisper-small.en");

// The user's word replacement and custom filler of the second take.
const QString kSpokenForm = QStringLiteral("quarterly report");
const QString kWrittenForm = QStringLiteral("Q3 report");
const QString kCustomFiller = QStringLiteral("basically");

// The real program in a home of its own: its folders under `root`, the private X display and sound
// server of the test, the in-memory keychain, and no session bus unless the test gives one.
class ApplicationProcess
{
public:
    ApplicationProcess(const QString& root, const PulseAudioServer& sound, const QString& busAddress = {},
        const QString& program = kApplication)
    {
        QProcessEnvironment environment = sound.clientEnvironment();
        for (const char* name : { "SAYLOREN_UI_TEST_FORCE_ONBOARDING", "SAYLOREN_UI_TEST_ONBOARDING_STEP",
                 "SAYLOREN_AUDIO_INPUT_FILE", "QT_LOGGING_RULES", "WAYLAND_DISPLAY" })
            environment.remove(QString::fromLatin1(name));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("XDG_SESSION_TYPE", "x11");
        environment.insert("HOME", root + "/home");
        environment.insert("XDG_RUNTIME_DIR", root + "/runtime");
        environment.insert("XDG_CONFIG_HOME", root + "/config");
        environment.insert("XDG_DATA_HOME", root + "/data");
        environment.insert("XDG_CACHE_HOME", root + "/cache");
        environment.insert(
            "DBUS_SESSION_BUS_ADDRESS", busAddress.isEmpty() ? "unix:path=" + root + "/no-bus" : busAddress);
        environment.insert("SAYLOREN_TEST_HOST", "1");
        environment.insert("SAYLOREN_RESULTS_DIR", root + "/results");
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // The application must not outlive a test that crashes.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(program, {});
        m_process.waitForStarted();
    }
    ~ApplicationProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // Sends SIGTERM, as a session that logs out does.
    void terminate() { m_process.terminate(); }
    // Waits for the program to end; false when it still runs at the limit.
    bool waitForExit(int limitMs)
    {
        return waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, limitMs);
    }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    int exitCode() const { return m_process.exitCode(); }
    qint64 processId() const { return m_process.processId(); }
    std::string output()
    {
        m_output += QString::fromLocal8Bit(m_process.readAll());
        return m_output.toStdString();
    }

private:
    QProcess m_process;
    QString m_output;
};

// The files of the speech engines that a process has mapped: onnxruntime, sherpa-onnx, Whisper and
// its ggml, PocketSphinx and its sphinxbase.
QStringList mappedEngineFiles(qint64 pid)
{
    static const QRegularExpression engine(
        QStringLiteral("onnxruntime|sherpa-onnx|whisper|ggml|pocketsphinx|sphinxbase"),
        QRegularExpression::CaseInsensitiveOption);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return { QStringLiteral("(maps unreadable)") };
    QStringList files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype path = line.indexOf('/');
        const QString file = path < 0 ? QString() : QString::fromUtf8(line.mid(path));
        if (!file.isEmpty() && file.contains(engine) && !files.contains(file))
            files.append(file);
    }
    return files;
}

// The main window's sidebar column, with the Quick Record button at its foot: product blue while the
// program waits, recording red while it records.
constexpr int kSidebarWidth = 240;
constexpr QRgb kQuickRecordBlue = qRgb(0, 122, 255);
constexpr QRgb kQuickRecordRed = qRgb(255, 59, 48);

// The lowest band of rows of `image` in which `colour` spans at least half the width (the label drawn
// on it leaves the span whole), as a rectangle of the image; empty when there is none. The selected
// page's tile higher up in the sidebar is the same blue, but far narrower.
QRect lowestBandOf(const QImage& image, QRgb colour)
{
    QRect band;
    for (int y = image.height() - 1; y >= 0; --y) {
        int first = -1;
        int last = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        const bool wide = first >= 0 && last - first + 1 >= image.width() / 2;
        if (wide)
            band |= QRect(first, y, last - first + 1, 1);
        else if (!band.isEmpty())
            break;
    }
    return band;
}

// One person's desktop: a private X display with a text field in front, a private sound server whose
// only microphone hears what is played into its null sink, and a fresh home for the application.
class DictationEndToEndTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(kApplication));
        ASSERT_TRUE(home.isValid());
        for (const char* folder : { "home", "runtime", "config/Sayloren", "data", "cache", "results", "speech" })
            ASSERT_TRUE(QDir(home.path()).mkpath(QString::fromLatin1(folder)));
        QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QString error;
        ASSERT_TRUE(display.start(&error)) << error.toStdString();
        ASSERT_TRUE(sound.start(&error)) << error.toStdString();
        ASSERT_NO_FATAL_FAILURE(addMicrophone());

        textWindow = std::make_unique<X11TextWindow>(display.displayName());
        ASSERT_TRUE(textWindow->isOpen());
        keyboard = std::make_unique<X11TestClient>(display.displayName());
        ASSERT_TRUE(keyboard->isOpen());
    }

    void TearDown() override
    {
        // The application and every X connection end before the servers do.
        application.reset();
        keyboard.reset();
        textWindow.reset();
        display.stop();
        sound.stop();
    }

    // What a person set up before this start: onboarding done, a push-to-talk key, System Speech,
    // recordings kept, performance records on, plus `extra` (the dictionary, custom fillers).
    void writePreferences(const std::function<void(UserDefaults&)>& extra = {})
    {
        UserDefaults preferences(home.filePath("config/Sayloren/preferences.json"));
        preferences.setBool("hasCompletedOnboarding", true);
        preferences.setBool("hasLaunchedBefore", true);
        preferences.setString("recordingMode", "Push to Talk");
        preferences.setInteger("customShortcutKeyCode", kShortcutKeyCode);
        preferences.setInteger("customShortcutModifiers", 0);
        preferences.setString("defaultTranscriptionModel", "apple-speech");
        preferences.setBool("keepAudioHistory", true);
        preferences.setBool("smartCapitalization", true);
        preferences.setBool("insertSpaceAfterText", true);
        preferences.setBool(DictationPerformanceMonitor::enabledKey, true);
        // The start and stop sounds would be recorded with the speech; no update checks over the network.
        preferences.setBool("playSoundOnStartStop", false);
        preferences.setBool("automaticUpdatesEnabled", false);
        if (extra)
            extra(preferences);
    }

    // Starts the program and returns once it listens for the shortcut: its main window is shown, which
    // the start does after the shortcut is registered.
    void startApplication(const QString& busAddress = {}, const QString& program = kApplication)
    {
        application = std::make_unique<ApplicationProcess>(home.path(), sound, busAddress, program);
        ASSERT_TRUE(waitUntil(
            [&] {
                return !application->isRunning() || hasMappedWindowOf(display.displayName(), application->processId());
            },
            kStartLimitMs))
            << application->output();
        ASSERT_TRUE(application->isRunning()) << application->output();
    }

    // The number of recording streams open on the microphone: the application's capture.
    int recordingStreams()
    {
        const std::optional<QByteArray> sources = sound.pactl({ "list", "short", "sources" });
        const std::optional<QByteArray> streams = sound.pactl({ "list", "short", "source-outputs" });
        if (!sources || !streams)
            return -1;
        QString microphone;
        for (const QString& line : QString::fromUtf8(*sources).split('\n', Qt::SkipEmptyParts)) {
            const QStringList columns = line.split('\t');
            if (columns.size() > 1 && columns[1] == kMicrophone)
                microphone = columns[0];
        }
        int count = 0;
        for (const QString& line : QString::fromUtf8(*streams).split('\n', Qt::SkipEmptyParts)) {
            const QStringList columns = line.split('\t');
            // index, source, client, driver, sample format
            if (columns.size() > 1 && columns[1] == microphone)
                ++count;
        }
        return count;
    }

    // One push-to-talk take into the empty text window: the key is pressed there, the speech is played
    // into the sound server once the application records, and the key is released when it has been
    // played, followed by `pauseSeconds` of silence. Returns the milliseconds from the release to the first
    // inserted text, or -1 when none came.
    qint64 dictate(const QString& sentence, double pauseSeconds = 0)
    {
        const QString spoken = home.filePath("speech/" + QUuid::createUuid().toString(QUuid::Id128) + ".wav");
        EXPECT_TRUE(AudioFixtures::makeSpeech(spoken, sentence, 44100, 1, QStringLiteral("16")));
        QString speech = spoken;
        if (pauseSeconds > 0) {
            speech = home.filePath("speech/" + QUuid::createUuid().toString(QUuid::Id128) + ".wav");
            EXPECT_TRUE(AudioFixtures::run(
                QStringLiteral("sox"), { spoken, speech, "pad", "0", QString::number(pauseSeconds) }));
        }

        textWindow->focus();
        QElapsedTimer held;
        held.start();
        keyboard->press(kShortcutKeysym);
        textWindow->focus();
        // Recording has begun when the capture stream is open; played earlier, speech would be lost.
        const bool recording = waitUntil([&] { return recordingStreams() > 0; }, kStartLimitMs);
        EXPECT_TRUE(recording) << application->output();
        if (!recording) {
            keyboard->release(kShortcutKeysym);
            return -1;
        }

        speak(speech);
        waitUntil([&] { return held.elapsed() >= kShortestHoldMs; });

        QElapsedTimer sinceRelease;
        keyboard->release(kShortcutKeysym);
        sinceRelease.start();
        const bool arrived = waitUntil([&] { return !textWindow->text().isEmpty(); }, kTextLimitMs);
        const qint64 latency = sinceRelease.elapsed();
        EXPECT_TRUE(arrived) << application->output();
        return arrived ? latency : -1;
    }

    // Plays the speech file into the sound server, which the microphone hears, and waits the pause a
    // person makes after the last word before letting go, while the sound server still delivers the
    // tail of what paplay handed it.
    void speak(const QString& speech)
    {
        QProcess player;
        player.setProcessEnvironment(sound.clientEnvironment());
        player.start(QStringLiteral("paplay"), { "--device=" + sound.sinkName(), speech });
        EXPECT_TRUE(waitUntil([&] { return player.state() == QProcess::NotRunning; }, kTextLimitMs));
        EXPECT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
        QElapsedTimer afterLastWord;
        afterLastWord.start();
        waitUntil([&] { return afterLastWord.elapsed() >= kLetGoAfterSpeechMs; });
    }

    // Typed text arrives in groups: the take is complete when the window holds all of the text its
    // history item records (with the space the settings add after it). Returns that item.
    QJsonObject deliveredTake()
    {
        QJsonObject item;
        const bool stored = waitUntil([&] {
            const QJsonArray history = storedHistory();
            if (!history.isEmpty())
                item = history.first().toObject();
            return !item.isEmpty();
        });
        EXPECT_TRUE(stored) << application->output();
        const QString expected = item.value("text").toString();
        EXPECT_TRUE(waitUntil([&] { return textWindow->text() == expected; }, kTextLimitMs))
            << textWindow->text().toStdString() << " | " << expected.toStdString();
        return item;
    }

    // The history the application stored, newest first. Read from its files without a store of our
    // own, which would tidy the folder the running application writes.
    QJsonArray storedHistory()
    {
        QFile journal(home.filePath("data/Sayloren/") + TranscriptionHistoryStore::journalFileName);
        if (!journal.open(QIODevice::ReadOnly))
            return {};
        QJsonArray history;
        for (const TranscriptionHistoryItem& item : HistoryJournal::parse(journal.readAll()).items)
            history.append(TranscriptionHistoryStore::encodeItem(item));
        return history;
    }

    // The newest performance record; empty when none was stored.
    QJsonObject lastPerformanceRecord()
    {
        QFile file(home.filePath("results/performance-sessions.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QJsonArray records = QJsonDocument::fromJson(file.readAll()).array();
        return records.isEmpty() ? QJsonObject() : records.last().toObject();
    }

    // The time the test saw from the release to the first inserted text, and the recognizer's time
    // from the performance record the application stored once the text was in.
    void printPerformance(const char* take, qint64 releaseToTextMs)
    {
        QJsonObject record;
        waitUntil([&] { return !(record = lastPerformanceRecord()).isEmpty(); });
        std::printf("[ timing   ] %s: key release to inserted text %lld ms, recognizer %.0f ms (%s)\n", take,
            static_cast<long long>(releaseToTextMs), record.value("decodeMs").toDouble(-1),
            qUtf8Printable(record.value("engine").toString()));
    }

    // The application is idle when a press starts a new recording; the key is then held and let go
    // as a take that hears nothing.
    void expectIdleAgain()
    {
        ASSERT_TRUE(waitUntil([&] { return recordingStreams() == 0; }, kTextLimitMs)) << application->output();
        QElapsedTimer held;
        held.start();
        keyboard->press(kShortcutKeysym);
        EXPECT_TRUE(waitUntil([&] { return recordingStreams() > 0; }, kStartLimitMs)) << application->output();
        waitUntil([&] { return held.elapsed() >= kShortestHoldMs; });
        keyboard->release(kShortcutKeysym);
        EXPECT_TRUE(waitUntil([&] { return recordingStreams() == 0; }, kTextLimitMs)) << application->output();
    }

    // A press and release of the shortcut held long enough to count as a take.
    void pressAndRelease()
    {
        QElapsedTimer held;
        held.start();
        keyboard->press(kShortcutKeysym);
        waitUntil([&] { return held.elapsed() >= kShortestHoldMs; });
        keyboard->release(kShortcutKeysym);
    }

    // A microphone for the sound server: its null sink's monitor, offered as a source of its own.
    void addMicrophone()
    {
        QString error;
        ASSERT_TRUE(sound.pactl({ "load-module", "module-remap-source", "master=" + sound.monitorSourceName(),
                                    "source_name=" + kMicrophone },
            &error))
            << error.toStdString();
        ASSERT_TRUE(sound.pactl({ "set-default-source", kMicrophone }, &error)) << error.toStdString();
    }

    QTemporaryDir home;
    XvfbServer display;
    PulseAudioServer sound;
    std::unique_ptr<X11TextWindow> textWindow;
    std::unique_ptr<X11TestClient> keyboard;
    std::unique_ptr<ApplicationProcess> application;
};

// The words of `text`, lower-cased, without punctuation.
QStringList wordsOf(const QString& text)
{
    return text.toLower().split(QRegularExpression(QStringLiteral("[^\\w']+")), Qt::SkipEmptyParts);
}

TEST_F(DictationEndToEndTest, SpokenSentenceIsTypedCleanedIntoTheWindowInFrontAndKeptInTheHistory)
{
    writePreferences();
    ASSERT_NO_FATAL_FAILURE(startApplication());
    // Listening for the shortcut with System Speech chosen, the program has opened no engine yet.
    EXPECT_EQ(mappedEngineFiles(application->processId()).join(' ').toStdString(), "");

    // Short enough that a slow (sanitizer) build's recognizer keeps up before its final-result deadline.
    const QString sentence = QStringLiteral("please send the quarterly report to the finance team");
    const qint64 latency = dictate(sentence);
    ASSERT_GE(latency, 0);

    const QJsonObject item = deliveredTake();
    printPerformance("plain sentence", latency);
    const QString typed = textWindow->text();
    // Most of the words: the recognizer misses one now and then.
    EXPECT_GE(SynthesizedSpeech::wordsRecognised(sentence, typed), 0.6) << typed.toStdString();
    ASSERT_FALSE(typed.isEmpty());
    EXPECT_TRUE(typed.at(0).isUpper()) << typed.toStdString();
    // The space after the text that keeps the next dictation apart.
    EXPECT_TRUE(typed.endsWith(' ')) << typed.toStdString();

    // The history holds the take with its recording.
    const QString recording = item.value("audioFilePath").toString();
    ASSERT_FALSE(recording.isEmpty());
    EXPECT_GT(QFileInfo(recording).size(), 10000) << recording.toStdString();

    ASSERT_NO_FATAL_FAILURE(expectIdleAgain());
    EXPECT_EQ(textWindow->text(), typed) << "the take that heard nothing typed something";

    // The take opened PocketSphinx, and only it.
    const QStringList engines = mappedEngineFiles(application->processId());
    EXPECT_FALSE(engines.filter("pocketsphinx").isEmpty()) << engines.join(' ').toStdString();
    EXPECT_TRUE(engines.filter(QRegularExpression("onnx|whisper|ggml")).isEmpty()) << engines.join(' ').toStdString();
}

TEST_F(DictationEndToEndTest, ASentenceFollowedByALongPauseIsTyped)
{
    writePreferences();
    ASSERT_NO_FATAL_FAILURE(startApplication());

    // About 1.5 s of words in a take of some 15 s: a tenth of it at most, which is still a dictation.
    const QString sentence = QStringLiteral("Testing one two three");
    const qint64 latency = dictate(sentence, 13);
    ASSERT_GE(latency, 0);

    const QJsonObject item = deliveredTake();
    const QString typed = textWindow->text();
    EXPECT_GT(SynthesizedSpeech::wordsRecognised(sentence, typed), 0.0) << typed.toStdString();
    EXPECT_FALSE(item.value("audioFilePath").toString().isEmpty());
}

TEST_F(DictationEndToEndTest, DictionaryReplacementAndCustomFillerApplyToTheTypedText)
{
    writePreferences([](UserDefaults& preferences) {
        WordReplacement replacement;
        replacement.id = QUuid::createUuid();
        replacement.spokenForm = kSpokenForm;
        replacement.writtenForm = kWrittenForm;
        replacement.dateAdded = QDateTime::currentDateTimeUtc();
        preferences.setData(UserDictionary::replacementsKey,
            QJsonDocument(
                DictionaryEntries::encodeReplacements({ replacement }, DictionaryEntries::DateForm::referenceSeconds))
                .toJson(QJsonDocument::Compact));
        preferences.setStringList(FillerWords::defaultsKey, { kCustomFiller });
    });
    ASSERT_NO_FATAL_FAILURE(startApplication());

    const QString sentence = QStringLiteral("basically please send the quarterly report to the finance team");
    const qint64 latency = dictate(sentence);
    ASSERT_GE(latency, 0);

    const QJsonObject item = deliveredTake();
    printPerformance("dictionary and filler", latency);
    const QString typed = textWindow->text();
    EXPECT_TRUE(typed.contains(kWrittenForm)) << typed.toStdString();
    EXPECT_FALSE(wordsOf(typed).contains(kCustomFiller)) << typed.toStdString();
    EXPECT_FALSE(typed.toLower().contains(kSpokenForm)) << typed.toStdString();
    ASSERT_FALSE(typed.isEmpty());
    EXPECT_TRUE(typed.at(0).isUpper()) << typed.toStdString();

    // The recognizer heard both: the history keeps its text as it came, before cleaning.
    const QString heard = item.value("originalText").toString();
    EXPECT_TRUE(wordsOf(heard).contains(kCustomFiller)) << heard.toStdString();
    EXPECT_TRUE(heard.toLower().contains(kSpokenForm)) << heard.toStdString();

    ASSERT_NO_FATAL_FAILURE(expectIdleAgain());
}

TEST_F(DictationEndToEndTest, TheEnhancementServiceRewritesTheTextThatIsInserted)
{
    // The hosted enhancement service, played by a server of the test on this machine.
    LocalHttpServer service;
    const QString rewritten = QStringLiteral("Please send the Q3 report to Finance.");
    service.setResponse(QStringLiteral("/.netlify/functions/enhance"),
        { 200, QJsonDocument(QJsonObject { { "enhanced", "\n" + rewritten + "\n" } }).toJson(), "application/json",
            {} });
    writePreferences([&service](UserDefaults& preferences) {
        preferences.setBool("aiEnhancementEnabled", true);
        preferences.setString("selectedEnhancementModel", "sayloren-hosted");
        preferences.setString(EnhancementRequests::hostedBaseURLKey, service.url(QString()).toString());
    });
    ASSERT_NO_FATAL_FAILURE(startApplication());

    const QString sentence = QStringLiteral("please send the quarterly report to the finance team");
    const qint64 latency = dictate(sentence);
    ASSERT_GE(latency, 0);

    const QJsonObject item = deliveredTake();
    printPerformance("rewritten by the enhancement service", latency);
    EXPECT_EQ(textWindow->text().trimmed(), rewritten);

    // One request, carrying what the recognizer heard after cleaning; the history keeps both texts.
    ASSERT_EQ(service.requests().size(), 1);
    const QJsonObject sent = QJsonDocument::fromJson(service.requests().first().body).object();
    const QString transcript = sent.value("transcript").toString();
    EXPECT_GE(SynthesizedSpeech::wordsRecognised(sentence, transcript), 0.6) << transcript.toStdString();
    EXPECT_EQ(item.value("text").toString().trimmed(), rewritten);
    EXPECT_EQ(item.value("rawTranscriptionText").toString().trimmed(), transcript.trimmed());

    ASSERT_NO_FATAL_FAILURE(expectIdleAgain());
}

// The desktop's session bus as the program meets it: a notification service that shows each notice
// to the test, and a panel that hosts the tray icon and clicks its menu.
class DesktopSessionTest : public DictationEndToEndTest
{
protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_SESSION_BUS(bus);
        ASSERT_NO_FATAL_FAILURE(DictationEndToEndTest::SetUp());
        notices = std::make_unique<FakeNotificationService>(bus->connect(kNoticesConnection));
        ASSERT_TRUE(notices->isRegistered());
        tray = std::make_unique<FakeStatusNotifierWatcher>(bus->connect(kTrayConnection));
        ASSERT_TRUE(tray->isRegistered());
    }

    void TearDown() override
    {
        DictationEndToEndTest::TearDown();
        notices.reset();
        tray.reset();
        QDBusConnection::disconnectFromBus(kNoticesConnection);
        QDBusConnection::disconnectFromBus(kTrayConnection);
    }

    // The notices shown so far with this title.
    QList<FakeNotificationService::NotifyCall> noticesTitled(const QString& title) const
    {
        QList<FakeNotificationService::NotifyCall> found;
        for (const FakeNotificationService::NotifyCall& call : notices->calls) {
            if (call.summary == title)
                found.append(call);
        }
        return found;
    }

    // Quits as the user does from the tray icon's menu: a click on the icon pops the menu at the
    // pointer, and a click on its last item quits.
    void quitFromTheMenu()
    {
        ASSERT_TRUE(waitUntil([&] { return !tray->registeredItems().isEmpty(); })) << application->output();
        const qsizetype menus = mappedMenusOf(display.displayName(), application->processId()).size();
        ASSERT_TRUE(tray->activate(tray->registeredItems().last())) << application->output();
        // The card may measure itself again just after the menu is shown (a busy machine draws it
        // late), moving Quit with the menu's bottom: the click waits for a menu that kept its place.
        QRect menu;
        QElapsedTimer unchanged;
        ASSERT_TRUE(waitUntil([&] {
            const QList<QRect> shown = mappedMenusOf(display.displayName(), application->processId());
            if (shown.size() <= menus)
                return false;
            // Mapped last, so on top.
            if (shown.last() != menu) {
                menu = shown.last();
                unchanged.start();
            }
            return unchanged.elapsed() >= kMenuSettledMs;
        })) << "no menu: "
            << application->output();
        clickAt(display.displayName(), QPoint(menu.left() + 40, menu.bottom() - 8));
    }

    static inline const QString kNoticesConnection = QStringLiteral("endtoend-notices");
    static inline const QString kTrayConnection = QStringLiteral("endtoend-tray");
    PrivateSessionBus* bus = nullptr;
    std::unique_ptr<FakeNotificationService> notices;
    std::unique_ptr<FakeStatusNotifierWatcher> tray;
};

// A sound server whose only source is the monitor of its output offers no microphone: each press
// says so, with where to look, logs why and leaves the program idle, and once a microphone is
// plugged in the next press records from it.
TEST_F(DesktopSessionTest, APressWithoutAMicrophoneSaysSoAndTheNextOneTriesAgain)
{
    ASSERT_TRUE(sound.pactl({ "unload-module", "module-remap-source" }));
    writePreferences();
    ASSERT_NO_FATAL_FAILURE(startApplication(bus->address()));

    for (int press = 1; press <= 2; ++press) {
        pressAndRelease();
        ASSERT_TRUE(waitUntil([&] { return noticesTitled("No Microphone Available").size() == press; }))
            << application->output();
    }
    const QString body = noticesTitled("No Microphone Available").first().body;
    EXPECT_TRUE(body.contains("PipeWire/PulseAudio")) << body.toStdString();
    EXPECT_TRUE(body.contains("input device")) << body.toStdString();
    EXPECT_TRUE(body.contains("sound settings")) << body.toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return QString::fromStdString(application->output()).count("offers no input device") == 2;
    })) << application->output();
    EXPECT_EQ(recordingStreams(), 0) << "the monitor of the output was recorded";

    ASSERT_NO_FATAL_FAILURE(addMicrophone());
    ASSERT_NO_FATAL_FAILURE(expectIdleAgain());
}

// The Quick Record button of the main window records from one click to the next. The click puts the
// focus in the program's own window, where it never types: the text goes into the history and onto the
// clipboard, and a notice says how to paste it.
TEST_F(DesktopSessionTest, QuickRecordInTheMainWindowRecordsUntilClickedAgainAndCopiesTheText)
{
    writePreferences();
    ASSERT_NO_FATAL_FAILURE(startApplication(bus->address()));
    const QString sentence = QStringLiteral("please send the quarterly report to the finance team");
    const QString speech = home.filePath("speech/quick-record.wav");
    ASSERT_TRUE(AudioFixtures::makeSpeech(speech, sentence, 44100, 1, QStringLiteral("16")));

    // The button where the screen shows it in the colour asked for; empty while it shows no such button.
    const auto button = [&](QRgb colour) {
        const QList<QRect> windows = mappedManagedWindowsOf(display.displayName(), application->processId());
        if (windows.size() != 1)
            return QRect();
        const QRect column(windows.first().topLeft(), QSize(kSidebarWidth, windows.first().height()));
        const QRect band = lowestBandOf(screenArea(display.displayName(), column), colour);
        return band.isEmpty() ? band : band.translated(column.topLeft());
    };
    QRect quickRecord;
    ASSERT_TRUE(waitUntil([&] { return !(quickRecord = button(kQuickRecordBlue)).isEmpty(); }, kStartLimitMs))
        << application->output();

    clickAt(display.displayName(), quickRecord.center());
    ASSERT_TRUE(waitUntil([&] { return recordingStreams() > 0; }, kStartLimitMs)) << application->output();
    // The button turns into Stop in the same place.
    EXPECT_TRUE(waitUntil([&] { return button(kQuickRecordRed) == quickRecord; })) << application->output();
    ASSERT_NO_FATAL_FAILURE(speak(speech));
    clickAt(display.displayName(), quickRecord.center());

    QJsonObject item;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QJsonArray history = storedHistory();
            item = history.isEmpty() ? QJsonObject() : history.first().toObject();
            return !item.isEmpty();
        },
        kTextLimitMs))
        << application->output();
    // The take is the sentence heard (a loaded machine's recognizer may not finish it by its deadline).
    const QString text = item.value("text").toString();
    EXPECT_GT(SynthesizedSpeech::wordsRecognised(sentence, text), 0.0) << text.toStdString();

    std::optional<QByteArray> copied;
    EXPECT_TRUE(waitUntil([&] {
        copied = Xclip::read();
        return copied && QString::fromUtf8(*copied).trimmed() == text.trimmed();
    })) << (copied ? copied->toStdString() : "(no clipboard)")
        << " | " << text.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !noticesTitled("Text Copied to Clipboard").isEmpty(); }))
        << application->output();
    const QString notice = noticesTitled("Text Copied to Clipboard").first().body;
    EXPECT_TRUE(notice.startsWith("Press Ctrl+V to paste: " + text.left(10))) << notice.toStdString();

    EXPECT_TRUE(waitUntil([&] { return button(kQuickRecordBlue) == quickRecord; })) << application->output();
    ASSERT_NO_FATAL_FAILURE(expectIdleAgain());
    EXPECT_EQ(textWindow->text(), QString()) << "typed into another window than the one in front";
}

// The sound server goes away for longer than a client library's single retry waits, then comes back
// at the same address: a press meanwhile is told so (not that a microphone is missing), and the next
// take records. The server may be gone while the program runs, or not up yet when it starts.
class SoundServerAwayTest : public DesktopSessionTest, public testing::WithParamInterface<bool>
{ };

TEST_P(SoundServerAwayTest, APressMeanwhileIsToldSoAndTheNextTakeRecords)
{
    const bool awayAtTheStart = GetParam();
    writePreferences();
    if (awayAtTheStart)
        sound.stop();
    QElapsedTimer away;
    away.start();
    ASSERT_NO_FATAL_FAILURE(startApplication(bus->address()));
    if (!awayAtTheStart) {
        sound.stop();
        away.start();
    }

    pressAndRelease();
    ASSERT_TRUE(waitUntil([&] { return !noticesTitled("Sound Server Not Reachable").isEmpty(); }))
        << application->output();
    EXPECT_TRUE(noticesTitled("Sound Server Not Reachable").first().body.contains("PipeWire/PulseAudio"));
    EXPECT_TRUE(noticesTitled("No Microphone Available").isEmpty());
    waitUntil([&] { return away.elapsed() > 5000; });

    QString error;
    ASSERT_TRUE(sound.start(&error)) << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(addMicrophone());
    // The take records: its capture stream opens on the server that came back.
    ASSERT_NO_FATAL_FAILURE(expectIdleAgain());
}

INSTANTIATE_TEST_SUITE_P(DesktopSession, SoundServerAwayTest, testing::Bool(),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "AtTheStart" : "WhileRunning"; });

// Quitting while a take records or while one is being enhanced, from the tray menu or by SIGTERM:
// the program ends cleanly, a take delivered before is in the history file afterwards, and so is the
// take being enhanced, with its whole transcript and without a key typed.
enum class QuitWay
{
    menu,
    sigterm
};
enum class QuitMoment
{
    recording,
    processing
};

class QuitDuringATakeTest : public DesktopSessionTest,
                            public testing::WithParamInterface<std::tuple<QuitWay, QuitMoment>>
{ };

TEST_P(QuitDuringATakeTest, EndsCleanlyAndKeepsTheTakeDeliveredBefore)
{
    const auto [way, moment] = GetParam();
    // The enhancement service answers the first take and holds the second, which stays in processing.
    LocalHttpServer service;
    const QString rewritten = QStringLiteral("Please send the Q3 report to Finance.");
    service.setResponse(QStringLiteral("/.netlify/functions/enhance"),
        { 200, QJsonDocument(QJsonObject { { "enhanced", rewritten } }).toJson(), "application/json", {} });
    writePreferences([&service](UserDefaults& preferences) {
        preferences.setBool("aiEnhancementEnabled", true);
        preferences.setString("selectedEnhancementModel", "sayloren-hosted");
        preferences.setString(EnhancementRequests::hostedBaseURLKey, service.url(QString()).toString());
    });
    ASSERT_NO_FATAL_FAILURE(startApplication(bus->address()));

    ASSERT_GE(dictate(QStringLiteral("please send the quarterly report to the finance team")), 0);
    const QJsonObject delivered = deliveredTake();
    ASSERT_FALSE(delivered.isEmpty());

    const QString typedBefore = textWindow->text();
    const QString secondSentence = QStringLiteral("the meeting moved to thursday");
    LocalHttpServer::Response held;
    held.neverAnswer = true;
    service.setResponse(QStringLiteral("/.netlify/functions/enhance"), held);
    keyboard->press(kShortcutKeysym);
    ASSERT_TRUE(waitUntil([&] { return recordingStreams() > 0; }, kStartLimitMs)) << application->output();
    if (moment == QuitMoment::processing) {
        QProcess player;
        player.setProcessEnvironment(sound.clientEnvironment());
        const QString speech = home.filePath("speech/second.wav");
        ASSERT_TRUE(AudioFixtures::makeSpeech(speech, secondSentence, 44100, 1, QStringLiteral("16")));
        player.start(QStringLiteral("paplay"), { "--device=" + sound.sinkName(), speech });
        ASSERT_TRUE(waitUntil([&] { return player.state() == QProcess::NotRunning; }, kTextLimitMs));
        QElapsedTimer afterLastWord;
        afterLastWord.start();
        waitUntil([&] { return afterLastWord.elapsed() >= kLetGoAfterSpeechMs; });
        keyboard->release(kShortcutKeysym);
        ASSERT_TRUE(waitUntil([&] { return service.requests().size() == 2; }, kTextLimitMs)) << application->output();
    }

    if (way == QuitWay::menu)
        ASSERT_NO_FATAL_FAILURE(quitFromTheMenu());
    else
        application->terminate();
    ASSERT_TRUE(application->waitForExit(kTextLimitMs)) << application->output();
    keyboard->release(kShortcutKeysym);
    EXPECT_EQ(application->exitStatus(), QProcess::NormalExit) << application->output();
    EXPECT_EQ(application->exitCode(), 0) << application->output();

    const QJsonArray history = storedHistory();
    QStringList ids;
    for (const QJsonValue& item : history)
        ids.append(item.toObject().value("id").toString());
    EXPECT_TRUE(ids.contains(delivered.value("id").toString())) << application->output();

    if (moment == QuitMoment::processing) {
        ASSERT_EQ(history.size(), 2) << application->output();
        const QJsonObject enhancing = history.first().toObject();
        const QString text = enhancing.value("text").toString();
        EXPECT_NE(enhancing.value("id").toString(), delivered.value("id").toString());
        EXPECT_GT(SynthesizedSpeech::wordsRecognised(secondSentence, text), 0.0) << text.toStdString();
        EXPECT_EQ(text, enhancing.value("rawTranscriptionText").toString());
        EXPECT_TRUE(enhancing.value("processingMetadata").toObject().value("usedFallback").toBool());
        EXPECT_EQ(textWindow->text(), typedBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(WaysAndMoments, QuitDuringATakeTest,
    testing::Combine(testing::Values(QuitWay::menu, QuitWay::sigterm),
        testing::Values(QuitMoment::recording, QuitMoment::processing)),
    [](const testing::TestParamInfo<std::tuple<QuitWay, QuitMoment>>& info) {
        return std::string(std::get<0>(info.param) == QuitWay::menu ? "FromTheMenu" : "BySigterm")
            + (std::get<1>(info.param) == QuitMoment::recording ? "WhileRecording" : "WhileProcessing");
    });

// The program installed into a prefix of its own opens the engine files installed with it, never
// those of the build folder it came from: the chosen model's preparation at start opens the Whisper
// library, or sherpa-onnx's with its ONNX runtime, whose stand-in models then fail to load.
TEST_F(DictationEndToEndTest, TheInstalledProgramOpensTheEngineFilesOfItsPrefix)
{
    const QString prefix = home.filePath("prefix");
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"), { "--install", SAYLOREN_BINARY_DIR, "--prefix", prefix });
    ASSERT_TRUE(install.waitForFinished(kStartLimitMs) && install.exitCode() == 0) << install.readAll().toStdString();

    const auto writeStandIn = [](const QString& path, qsizetype size) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    };
    const QString whisperRoot = home.filePath("data/Sayloren/WhisperModels");
    writeStandIn(QDir(whisperRoot)
                     .filePath(QDir(WhisperModelStorage::storageFolder())
                                   .relativeFilePath(WhisperModelStorage::installedVariantFolder(kWhisperModel)))
            + '/' + WhisperModelStorage::whisperModelFileName(kWhisperModel),
        WhisperModelFolderValidator::kMinimumModelFileBytes);
    for (const char* file : { "tokens.txt", "model.int8.onnx" })
        writeStandIn(home.filePath("data/sherpa-onnx/Models/paraformer-large-zh/") + file, 1024);

    struct Case
    {
        QString model;
        QStringList libraries;
    };
    const QList<Case> cases = {
        // The prebuilt library when the build leaves whisper.cpp's source build out.
        { kWhisperModel,
            WhisperCppLibrary::builtLibrary().isEmpty()
                ? QStringList { "whisper.node" }
                : QStringList { "libwhisper.so.1", "libggml.so.0", "libggml-cpu-" } },
        { "paraformer-large-zh", { "libsherpa-onnx-c-api.so", "libonnxruntime.so" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model.toStdString());
        writePreferences(
            [&c](UserDefaults& preferences) { preferences.setString("defaultTranscriptionModel", c.model); });
        ASSERT_NO_FATAL_FAILURE(startApplication({}, prefix + "/bin/sayloren"));
        QStringList engines;
        const bool opened = waitUntil(
            [&] {
                engines = mappedEngineFiles(application->processId());
                return std::all_of(c.libraries.begin(), c.libraries.end(),
                    [&](const QString& library) { return !engines.filter("/" + library).isEmpty(); });
            },
            kStartLimitMs);
        EXPECT_TRUE(opened) << engines.join(' ').toStdString() << application->output();
        for (const QString& file : engines.filter(QRegularExpression("onnx|whisper|ggml")))
            EXPECT_TRUE(file.startsWith(prefix + '/')) << file.toStdString();
        // The Silero model, which is read rather than mapped, lies beside the libraries.
        const QStringList installed = engines.filter("/" + c.libraries.first());
        if (!installed.isEmpty())
            EXPECT_TRUE(QFileInfo::exists(QFileInfo(installed.first()).path() + "/silero_vad_v5.onnx"));
        application.reset();
    }
}

} // namespace
