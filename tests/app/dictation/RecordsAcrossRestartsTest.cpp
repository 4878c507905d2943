/*
 * Checks that what a dictation records survives a restart. Two takes are dictated through a
 * coordinator that uses real stores over a temporary root and the fixture's defaults; then the
 * stores are destroyed, the defaults are flushed, and a second set is built from a fresh
 * UserDefaults on the same file. What that second set reports can therefore only have come from
 * disk. The coordinator has to be gone before the first set is.
 */
#include "app/dictation/DictationFixture.h"
#include "services/memory/SaylorenMemoryStore.h"
#include "services/records/DictationPerformanceMonitor.h"
#include "services/records/DictationTotals.h"
#include "services/records/PerfStore.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/records/UsageAnalytics.h"

#include <QFile>

namespace {

// The stores a dictation leaves its records in, over the files of one folder, as the app makes them.
struct RecordStores
{
    // Members are initialised in the order they are declared below, not in the order of this list.
    // The monitor takes perfStore, so perfStore has to stay declared before it.
    RecordStores(UserDefaults& defaults, Clock& clock, const QString& root)
        : history({ defaults, root + QStringLiteral("/Recordings"), {} })
        , analytics(defaults, clock)
        , totals(defaults)
        , perfStore(
              root + QStringLiteral("/performance-sessions.json"), PerfStore::kDefaultMaximumRecords, defaults, clock)
        , monitor(defaults, clock, perfStore)
        , memory({ defaults, clock, ErrorLogger::shared() })
    { }

    TranscriptionHistoryStore history;
    UsageAnalytics analytics;
    DictationTotals totals;
    PerfStore perfStore;
    DictationPerformanceMonitor monitor;
    SaylorenMemoryStore memory;
};

class RecordsAcrossRestartsTest : public DictationFixture
{
protected:
    // The coordinator gets plain pointers into the given stores and does not own them, so the
    // caller resets it before the stores go out of scope.
    void useStores(RecordStores& stores)
    {
        coordinator = makeDictationCoordinator([&stores](Swapped& swapped) {
            swapped.history = &stores.history;
            swapped.analytics = &stores.analytics;
            swapped.performance = &stores.monitor;
            swapped.stats = &stores.totals;
            swapped.memory = &stores.memory;
        });
    }

    void dictate(const QString& heard)
    {
        coordinator->toggleDictation();
        runQueuedWork();
        ASSERT_EQ(state(), RecordingState::recording());
        // Moves the test clock on by three seconds between start and stop, so the take has a
        // length without any real waiting.
        clock().advance(3000);
        coordinator->toggleDictation();
        runQueuedWork();
        transcription.liveCompletion(heard);
        runQueuedWork();
        ASSERT_EQ(state(), RecordingState::idle());
    }
};

TEST_F(RecordsAcrossRestartsTest, EveryDictationLeavesItsRecordsAndARestartReadsThemBack)
{
    models.setCurrentModel(appleSpeechModel());
    settings().setRecorderStyle(RecorderStyle::mini);
    settings().setAiEnhancementEnabled(false);
    settings().setVocabularyBiasingEnabled(false);
    settings().setFillerRemovalEnabled(false);
    // Needed for the audio check further down, which expects each history item to name a recording
    // file.
    settings().setKeepAudioHistory(true);
    // Set before the stores are built, so the monitor finds the key on from its construction; the
    // two performance records are expected on that basis.
    defaults().setBool(DictationPerformanceMonitor::enabledKey, true);
    workspace.setFrontmostApplication(
        RunningApplication { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), 41 });
    insertion.windowTitle = QStringLiteral("plan.txt");

    {
        RecordStores stores(defaults(), clock(), env.root());
        useStores(stores);
        dictate(QStringLiteral("first words here"));
        dictate(QStringLiteral("and two more"));
        // Destroys the coordinator while the stores it points to still exist; the closing brace
        // then ends the stores.
        coordinator.reset();
    }
    // Writes pending values to the file before the second UserDefaults opens it. Without this, the
    // new object could miss the latest ones.
    defaults().flush();

    // A new start: every store reads its own files again.
    UserDefaults reread(defaults().filePath());
    RecordStores restarted(reread, clock(), env.root());

    const QList<TranscriptionHistoryItem> items = restarted.history.transcriptions();
    ASSERT_EQ(items.size(), 2);
    // The newest item comes first, so the second dictation is at index 0.
    EXPECT_EQ(items[0].text.trimmed(), QStringLiteral("and two more"));
    EXPECT_EQ(items[1].text.trimmed(), QStringLiteral("first words here"));
    for (const TranscriptionHistoryItem& item : items) {
        ASSERT_TRUE(item.audioFilePath);
        QFile audio(*item.audioFilePath);
        ASSERT_TRUE(audio.open(QIODevice::ReadOnly)) << item.audioFilePath->toStdString();
        // The local QFile hides the fixture's member of the same name, hence this->. The saved
        // file must hold exactly the bytes the fake recorder returned on stop.
        EXPECT_EQ(audio.readAll(), this->audio.stopResult);
        ASSERT_TRUE(item.processingMetadata);
        EXPECT_EQ(item.processingMetadata->transcriptionProvider, QStringLiteral("System Speech"));
        EXPECT_TRUE(item.processingMetadata->textInsertionLatency);
    }

    EXPECT_EQ(restarted.analytics.statistics().totalTranscriptions, 2);
    // Three words in "first words here" and three in "and two more" make 6; the separate totals
    // store has to agree.
    EXPECT_EQ(restarted.analytics.statistics().totalWords, 6);
    EXPECT_EQ(restarted.totals.wordsTranscribed(), 6);
    EXPECT_EQ(restarted.totals.sessionsCompleted(), 2);
    EXPECT_EQ(restarted.perfStore.records().size(), 2);

    // One memory entry per dictation, the newest first, with the items' text and the window it went to.
    const QList<SaylorenMemoryEntry> memory = restarted.memory.entries();
    ASSERT_EQ(memory.size(), 2);
    // Pairing by index works because both lists run newest first and both sizes were checked to be
    // 2.
    for (qsizetype i = 0; i < memory.size(); ++i) {
        EXPECT_EQ(memory[i].text, items[i].text);
        EXPECT_EQ(memory[i].duration, items[i].duration);
        EXPECT_EQ(memory[i].provider, QStringLiteral("System Speech"));
        EXPECT_EQ(memory[i].frontmostApp, QStringLiteral("Text Editor"));
        EXPECT_EQ(memory[i].windowTitle, QStringLiteral("plan.txt"));
    }
    EXPECT_EQ(restarted.memory.profile().totalTranscriptions, 2);
    // The average counts words per dictation: 6 / 2 = 3.0.
    EXPECT_DOUBLE_EQ(restarted.memory.profile().averageLength, 3.0);
}

} // namespace
