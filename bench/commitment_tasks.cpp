// The task list's work on the main thread. The tasks page ranks the list against the typed query on
// every keystroke. Target: under 2 ms for a query over 600 tasks (the store's capacity) on one core.
#include "OneCoreMain.h"
#include "services/memory/CommitmentKeywords.h"

#include <QRandomGenerator>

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

} // namespace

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
