// The task list's work on the main thread, on one core, over 600 tasks (the store's capacity). The
// tasks page ranks the list against the typed query on every keystroke: target under 2 ms. A finished
// dictation of 300 words is searched for tasks and checked against the list: target under 5 ms.
#include "OneCoreMain.h"
#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "services/memory/CommitmentKeywords.h"
#include "services/memory/CommitmentStore.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

// Titles as dictations give them: a verb, an object, sometimes a person and a time.
QList<Commitment> benchTasks(int count)
{
    static const char* verbs[] = { "Send", "Renew", "Book", "Call", "Finish", "Review", "Pay", "Write", "Pick up",
        "Cancel", "Organise", "Update" };
    static const char* objects[] = { "the quarterly report", "car insurance", "the dentist appointment",
        "invoices for March", "the flight to Lisbon", "the team's slides", "electricity bill", "birthday presents",
        "the passport renewal", "gym membership", "the budget spreadsheet", "tickets for the concert" };
    static const char* tails[]
        = { "", " for Anna", " with the supplier", " by Friday", " tomorrow morning", " before the meeting" };
    QRandomGenerator random(48);
    QList<Commitment> tasks;
    const QDateTime start(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        Commitment task;
        task.id = QUuid::createUuid();
        task.title = QString::fromLatin1(verbs[random.bounded(12)]) + u' '
            + QString::fromLatin1(objects[random.bounded(12)]) + QString::fromLatin1(tails[random.bounded(6)]);
        task.rawSentence = QStringLiteral("I need to ") + task.title.toLower() + u'.';
        task.createdAt = start.addSecs(i * 3600);
        task.lastMentionedAt = task.createdAt;
        task.keywords = commitmentKeywords(task.title);
        tasks.append(task);
    }
    return tasks;
}

// About 300 words: tasks said among other talk, a few of them repeats of stored tasks.
QString benchDictation()
{
    const QString sentences[] = {
        QStringLiteral("So I talked to the team this morning and we went through the numbers for the quarter."),
        QStringLiteral("I need to send the quarterly report to Anna by Friday."),
        QStringLiteral("The weather has been strange all week, rain and then sun again."),
        QStringLiteral("Remember to book the dentist appointment for next Tuesday."),
        QStringLiteral("I'll call the supplier about the late delivery tomorrow morning."),
        QStringLiteral("We also discussed the new office layout and nobody liked the open plan."),
        QStringLiteral("I have to renew car insurance before the end of the month."),
        QStringLiteral("Don't forget to pick up birthday presents for Mia this weekend."),
    };
    QStringList text;
    int words = 0;
    for (int i = 0; words < 300; ++i) {
        const QString& sentence = sentences[i % 8];
        text << sentence;
        words += int(sentence.count(u' ')) + 1;
    }
    return text.join(u' ');
}

} // namespace

static void BM_IngestDictation(benchmark::State& state)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("preferences.json")));
    CommitmentStore store(defaults, Clock::shared());
    store.setCommitments(benchTasks(int(state.range(0))));
    const QString text = benchDictation();
    const QTimeZone zone = Clock::shared().timeZone();
    for (auto _ : state) {
        store.setPendingProposals({});
        store.ingest(text, QUuid::createUuid(), QDateTime::currentDateTimeUtc(), zone);
        benchmark::DoNotOptimize(store.pendingProposalCount());
    }
}
BENCHMARK(BM_IngestDictation)->Arg(600)->Unit(benchmark::kMillisecond);

static void BM_RankTypedQuery(benchmark::State& state)
{
    const QList<Commitment> tasks = benchTasks(int(state.range(0)));
    const QString query = QStringLiteral("did I renew the car insurance");
    for (auto _ : state)
        benchmark::DoNotOptimize(rankCommitmentMatches(commitmentKeywords(query), tasks, 0.3));
}
BENCHMARK(BM_RankTypedQuery)->Arg(600)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarksOnOneCore(argc, argv);
}
