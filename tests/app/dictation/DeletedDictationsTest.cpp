#include "app/dictation/DeletedDictationsCleanup.h"
#include "app/dictation/DictationFixture.h"
#include "services/memory/CommitmentStore.h"
#include "services/memory/SaylorenMemoryStore.h"
#include "services/records/TranscriptionHistoryStore.h"

#include <QDirIterator>
#include <QFile>
#include <algorithm>

namespace {

// One dictation: its words, and the application and window it went to.
struct Spoken
{
    QString text;
    QString app;
    QString window;
    // What of it must leave every file once it is deleted.
    QStringList traces() const { return { text.section(u' ', 0, 0), app, window }; }
};

const Spoken kFirst { QStringLiteral("Zorblat zorblat zorblat report. I need to book the dentist."),
    QStringLiteral("Quillwright"), QStringLiteral("Marrowfield ledger") };
const Spoken kSecond { QStringLiteral("Vexmoor vexmoor vexmoor plans. I need to call the plumber."),
    QStringLiteral("Tallowpine"), QStringLiteral("Ostrander draft") };
const Spoken kThird { QStringLiteral("Kelpwhistle kelpwhistle kelpwhistle notes."), QStringLiteral("Brindleworth"),
    QStringLiteral("Gallowmere page") };

// Dictations kept by the real stores over the files of the test's home, with deletes followed as the
// program composes them.
class DeletedDictationsTest : public DictationFixture
{
protected:
    DeletedDictationsTest()
    {
        coordinator = makeDictationCoordinator([this](Swapped& swapped) {
            swapped.history = &history;
            swapped.memory = &memory;
            swapped.commitments = &tasks;
        });
        models.setCurrentModel(appleSpeechModel());
        settings().setRecorderStyle(RecorderStyle::mini);
        settings().setAiEnhancementEnabled(false);
        settings().setVocabularyBiasingEnabled(false);
        settings().setFillerRemovalEnabled(false);
        settings().setKeepAudioHistory(false);
    }
    // The session goes before the stores it was given.
    ~DeletedDictationsTest() override { coordinator.reset(); }

    void dictate(const Spoken& spoken)
    {
        workspace.setFrontmostApplication(RunningApplication { QStringLiteral("org.example.app"), spoken.app, 41 });
        insertion.windowTitle = spoken.window;
        coordinator->toggleDictation();
        runQueuedWork();
        ASSERT_EQ(state(), RecordingState::recording());
        clock().advance(3000);
        coordinator->toggleDictation();
        runQueuedWork();
        transcription.liveCompletion(spoken.text);
        runQueuedWork();
        ASSERT_EQ(state(), RecordingState::idle());
    }

    // The first item whose text holds `word`.
    TranscriptionHistoryItem itemWith(const QString& word) const
    {
        for (const TranscriptionHistoryItem& item : history.transcriptions()) {
            if (item.text.contains(word))
                return item;
        }
        ADD_FAILURE() << "no item holds " << word.toStdString();
        return {};
    }

    // The texts among `traces` that some file of the test's home holds, once every write is done.
    QStringList foundOnDisk(const QStringList& traces)
    {
        history.waitForWrites();
        memory.waitForWrites();
        EXPECT_TRUE(defaults().flush());
        QList<QByteArray> contents;
        QDirIterator files(env.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                contents << file.readAll();
        }
        // The preferences file holds data values in base64: they are read as a later start reads them.
        const UserDefaults stored(defaults().filePath());
        for (const QString& key : stored.keys())
            contents << stored.data(key).value_or(QByteArray());
        // In any letter case: the profile's topics are lower-cased.
        for (QByteArray& bytes : contents)
            bytes = bytes.toLower();
        QStringList found;
        for (const QString& trace : traces) {
            const QByteArray wanted = trace.toLower().toUtf8();
            if (std::any_of(contents.cbegin(), contents.cend(),
                    [&wanted](const QByteArray& bytes) { return bytes.contains(wanted); }))
                found << trace;
        }
        return found;
    }

    QStringList proposedTasks() const
    {
        QStringList proposed;
        for (const CommitmentProposal& proposal : tasks.pendingProposals())
            proposed << proposal.task;
        return proposed;
    }

    TranscriptionHistoryStore history { { defaults(), env.path(QStringLiteral("data/Recordings")), {} } };
    CommitmentStore tasks { defaults(), clock() };
    SaylorenMemoryStore memory { { defaults(), clock(), ErrorLogger::shared(), &tasks } };
    DeletedDictationsCleanup cleanup { { history, memory, &tasks } };
};

TEST_F(DeletedDictationsTest, DeletingDictationsTakesTheirWordsWindowAndAppFromTheMemoryAndTheProfile)
{
    for (const Spoken& spoken : { kFirst, kSecond, kThird })
        dictate(spoken);
    ASSERT_EQ(history.transcriptions().size(), 3);
    ASSERT_EQ(memory.entries().size(), 3);
    ASSERT_EQ(proposedTasks(), QStringList({ QStringLiteral("Book the dentist"), QStringLiteral("Call the plumber") }));
    // The second dictation's task is accepted: the user's own from now on.
    const std::optional<Commitment> accepted = tasks.acceptProposal(tasks.pendingProposals().at(1), clock().now());
    ASSERT_TRUE(accepted);
    const QStringList everything = kFirst.traces() + kSecond.traces() + kThird.traces();
    ASSERT_EQ(foundOnDisk(everything), everything) << "each trace is on disk before any delete";
    EXPECT_TRUE(memory.profile().frequentTopics.contains(QStringLiteral("zorblat")));

    history.deleteTranscription(itemWith(QStringLiteral("Zorblat")));
    EXPECT_EQ(foundOnDisk(kFirst.traces()), QStringList());
    EXPECT_EQ(foundOnDisk(kSecond.traces() + kThird.traces()), kSecond.traces() + kThird.traces());
    EXPECT_EQ(memory.entries().size(), 2);
    EXPECT_EQ(memory.profile().totalTranscriptions, 2);
    EXPECT_FALSE(memory.profile().frequentTopics.contains(QStringLiteral("zorblat")));
    EXPECT_TRUE(memory.profile().frequentTopics.contains(QStringLiteral("kelpwhistle")));
    // The proposal found in the deleted dictation no longer waits for the user.
    EXPECT_EQ(proposedTasks(), QStringList());

    history.clearAll();
    EXPECT_EQ(foundOnDisk(everything), QStringList());
    EXPECT_TRUE(memory.entries().isEmpty());
    EXPECT_EQ(memory.profile().totalTranscriptions, 0);
    EXPECT_TRUE(memory.profile().frequentTopics.isEmpty());
    EXPECT_EQ(memory.coachInsight()->message, QStringLiteral("Start dictating to build your Sayloren profile."));
    // The accepted task stays, as the clearing's question says.
    EXPECT_EQ(tasks.commitments(), QList<Commitment> { *accepted });

    // A restart reads back what the deletes left.
    defaults().flush();
    UserDefaults reread(defaults().filePath());
    SaylorenMemoryStore restarted({ reread, clock(), ErrorLogger::shared() });
    EXPECT_TRUE(restarted.entries().isEmpty());
}

TEST(DeletedDictationsCleanupTest, FindsTheEntriesMadeFromTheDeletedItems)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'780'000'000).addMSecs(250);
    TranscriptionHistoryItem deleted;
    deleted.id = QUuid::createUuid();
    deleted.date = at;
    const auto entry = [](QUuid id, QDateTime date) {
        SaylorenMemoryEntry made;
        made.id = id;
        made.date = date;
        return made;
    };
    const QUuid other = QUuid::createUuid();
    // An entry of an earlier version has an id of its own, and the moment its item was stamped with.
    const QUuid earlier = QUuid::createUuid();
    const QList<SaylorenMemoryEntry> entries { entry(deleted.id, at.addSecs(-1)), entry(other, at.addMSecs(1)),
        entry(earlier, at) };

    struct Case
    {
        const char* name;
        bool historyEmptied;
        QList<QUuid> made;
    };
    for (const Case& c : { Case { "one deleted", false, { deleted.id, earlier } },
             Case { "history emptied", true, { deleted.id, other, earlier } } }) {
        EXPECT_EQ(DeletedDictationsCleanup::entriesMadeFrom(entries, { deleted }, c.historyEmptied), c.made) << c.name;
    }
    EXPECT_EQ(DeletedDictationsCleanup::entriesMadeFrom(entries, {}, false), QList<QUuid>());
}

} // namespace
