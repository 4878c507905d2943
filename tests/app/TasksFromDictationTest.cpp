#include "app/ResultsFixture.h"
#include "services/memory/CommitmentStore.h"

namespace {

// The finalize step over the real task store in the test's defaults.
class TasksFromDictationTest : public ResultsFixture
{
protected:
    void SetUp() override
    {
        clock().setTimeZone(QTimeZone("Europe/Berlin"));
        store = std::make_unique<CommitmentStore>(defaults(), clock());
        swapped.commitments = store.get();
        coordinator = makeCoordinator();
        AppSettings::shared().setAiEnhancementEnabled(false);
        AppSettings::shared().setKeepAudioHistory(false);
        AppSettings::shared().setAutoSendEnabled(false);
    }

    // One take of `model` whose recognizer heard `heard` and whose cleaned text is `output`.
    void dictate(const AIModel& model, RecordingEngineKind kind, const QString& heard, const QString& output)
    {
        beginProcessingTake(*coordinator, model, std::move(kind));
        coordinator->finalizeTranscription(*coordinator->take(), output, output,
            FinalizedTranscription { output, heard, std::nullopt, QStringLiteral("en"), std::nullopt }, 4.0);
        runAllQueuedWork();
    }

    QStringList proposedTasks() const
    {
        QStringList tasks;
        for (const CommitmentProposal& p : store->pendingProposals())
            tasks << p.task;
        return tasks;
    }

    std::unique_ptr<CommitmentStore> store;
    std::unique_ptr<AppCoordinator> coordinator;
};

TEST_F(TasksFromDictationTest, AnOnDeviceTakeLeavesProposalsAndACloudTakeNone)
{
    const AIModel groq = model("groq-whisper-large-v3-turbo", AIModelBackend::groq, ModelCategory::cloud);
    dictate(groq, RecordingEngineKind::cloud(), QStringLiteral("um I need to renew the car insurance by friday"),
        QStringLiteral("I need to renew the car insurance by Friday."));
    EXPECT_TRUE(store->pendingProposals().isEmpty());

    // The recognizer's own words are searched, not the cleaned text, and the due day is a day on the
    // clock's zone: the first Friday after Thursday 1 January 2026, midnight in Berlin.
    const QString heard = QStringLiteral("um I need to renew the car insurance by friday");
    dictate(whisperModel(), RecordingEngineKind::whisper(), heard, QStringLiteral("Book a table."));
    ASSERT_EQ(proposedTasks(), QStringList { QStringLiteral("Renew the car insurance") });
    EXPECT_EQ(store->pendingProposals().first().dueDate,
        QDateTime(QDate(2026, 1, 2), QTime(0, 0), QTimeZone("Europe/Berlin")));
    ASSERT_FALSE(memory.entries().isEmpty());
    EXPECT_EQ(store->pendingProposals().first().sourceEntryID, memory.entries().first().id);
    EXPECT_EQ(store->pendingProposals().first().proposedAt, clock().now());

    // The same words again leave no second proposal.
    dictate(whisperModel(), RecordingEngineKind::whisper(), heard, QStringLiteral("Book a table."));
    EXPECT_EQ(proposedTasks(), QStringList { QStringLiteral("Renew the car insurance") });
    EXPECT_TRUE(store->commitments().isEmpty());
}

} // namespace
