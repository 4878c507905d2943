// Finding the tasks of one finished dictation: clauses, intention phrases, due days and proposals.
// Goal (with the task store's ingest against 600 tasks): under 5 ms for 300 words on one core.
#include "OneCoreMain.h"
#include "services/memory/CommitmentProposals.h"

#include <QRandomGenerator>
#include <QTimeZone>
#include <benchmark/benchmark.h>

namespace {

// Sentences of a spoken day, about a third of them stating a task with a due phrase or none.
QString spokenDictation(int words)
{
    static const char* sentences[] = {
        "So the meeting went well and the client liked the new layout.",
        "I need to call the dentist tomorrow and I'll email the landlord about the heating.",
        "Remind me to pay the rent by Friday.",
        "We talked about the budget for a long time, plus the hiring plan for next year.",
        "Don't forget to book a table for the anniversary on 12 March.",
        "Honestly I think it will be fine, the numbers look better than last month.",
        "I have to send Anna the quarterly figures before next Monday, it's urgent.",
        "Make sure to renew the car insurance by the end of the month.",
        "The train was late again so I missed the first half of the talk.",
        "To-do: order new toner for the office printer.",
        "I'll be there at five if the traffic is okay.",
        "Remember to water the plants this weekend.",
    };
    QRandomGenerator random(11);
    QStringList text;
    int count = 0;
    while (count < words) {
        const QString sentence = QString::fromLatin1(sentences[random.bounded(int(std::size(sentences)))]);
        count += int(sentence.split(QLatin1Char(' ')).size());
        text << sentence;
    }
    return text.join(QLatin1Char(' '));
}

// A long dictation from an engine that writes no full stops: one clause, so one task title of every
// word after the intention phrase. Made-up words from syllables give the growing vocabulary of real
// speech, with a run of filler words after the phrase, a "with" now and then and one late comma.
QString runOnDictation(int words)
{
    static const char* syllables[] = { "ka", "lo", "mi", "ren", "sta", "vo", "dul", "pe", "tri", "gan", "so", "bu" };
    QRandomGenerator random(7);
    QStringList text { QStringLiteral("remind me to") };
    for (int i = 0; i < words / 10; ++i)
        text << QStringLiteral("to");
    for (int i = 0; i < words; ++i) {
        if (i % 8 == 7) {
            text << QStringLiteral("with");
            continue;
        }
        QString word;
        for (int s = 0, n = 2 + random.bounded(3); s < n; ++s)
            word += QLatin1String(syllables[random.bounded(int(std::size(syllables)))]);
        text << word;
    }
    text.last() += QLatin1Char(',');
    text << QStringLiteral("maybe");
    for (int i = 0; i < words / 10; ++i)
        text << QStringLiteral("please");
    return text.join(QLatin1Char(' '));
}

} // namespace

static void BM_ExtractProposals(benchmark::State& state)
{
    const QString text = spokenDictation(int(state.range(0)));
    const CommitmentCalendar calendar(QTimeZone("Europe/Berlin"));
    const QDateTime now(QDate(2026, 3, 10), QTime(9, 30), calendar.timeZone());
    // The first dictation of a process compiles the expressions; every later one reuses them.
    benchmark::DoNotOptimize(extractCommitmentProposals(text, now, calendar));
    for (auto _ : state)
        benchmark::DoNotOptimize(extractCommitmentProposals(text, now, calendar));
    state.counters["proposals"] = double(extractCommitmentProposals(text, now, calendar).size());
}
BENCHMARK(BM_ExtractProposals)->Arg(300)->Unit(benchmark::kMillisecond);

// Hours of speech in one clause must stay in proportion to its length, not to its square.
static void BM_ExtractRunOnDictation(benchmark::State& state)
{
    const QString text = runOnDictation(int(state.range(0)));
    const CommitmentCalendar calendar(QTimeZone("Europe/Berlin"));
    const QDateTime now(QDate(2026, 3, 10), QTime(9, 30), calendar.timeZone());
    for (auto _ : state)
        benchmark::DoNotOptimize(extractCommitmentProposals(text, now, calendar));
}
BENCHMARK(BM_ExtractRunOnDictation)->Arg(30000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarksOnOneCore(argc, argv);
}
