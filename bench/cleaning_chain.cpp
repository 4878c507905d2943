// The whole cleaning of one dictation: spellings, sound-alike matching against a large vocabulary,
// replacements, fillers, punctuation and capitals. Target: under 5 ms for 300 words on one core.
#include "core/Clock.h"
#include "platform/KeychainStore.h"
#include "platform/UserDefaults.h"
#include "services/enhancement/EnhancementOutputSanitizer.h"
#include "services/settings/AppSettings.h"
#include "services/text/FillerWords.h"
#include "services/text/TranscriptChain.h"
#include "services/text/UserDictionary.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Made-up product names and surnames: syllables, some joined in camel case.
QList<CorrectSpelling> vocabulary(int size)
{
    static const char* syllables[] = { "zor", "vex", "ka", "lin", "dra", "mo", "quen", "tar", "bel", "nix", "ro", "sa",
        "ful", "gri", "ton", "pe", "wex", "lu", "mar", "din" };
    QRandomGenerator random(42);
    QList<CorrectSpelling> list;
    for (int i = 0; i < size; ++i) {
        QString word;
        const int count = 2 + int(random.bounded(2));
        for (int s = 0; s < count; ++s) {
            QString syllable = QString::fromLatin1(syllables[random.bounded(20)]);
            if (s == 0 || (i % 7 == 0 && s == 1))
                syllable[0] = syllable.at(0).toUpper();
            word += syllable;
        }
        list.append({ QUuid::createUuid(), word, { word.toLower() + QStringLiteral(" x") }, true,
            QDateTime::currentDateTimeUtc() });
    }
    return list;
}

QString dictation(int words)
{
    static const char* pool[] = { "so", "um", "i", "think", "we", "should", "send", "the", "report", "to", "mary",
        "gold", "before", "friday,", "uh,", "and", "btw", "check", "zor", "vex", "numbers", "again.", "then",
        "schedule", "a", "meeting", "with", "the", "team", "asap." };
    QRandomGenerator random(7);
    QStringList text;
    for (int i = 0; i < words; ++i)
        text << QString::fromLatin1(pool[random.bounded(30)]);
    return text.join(QLatin1Char(' '));
}

// The chain as a dictation runs it: every cleaning step on, the trailing space, no hook.
struct Chain
{
    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath("preferences.json") };
    AppSettings settings { defaults, KeychainStore::shared(), Clock::shared() };
    UserDictionary dictionary { defaults, Clock::shared() };
    FillerWords fillers { defaults };
    TranscriptChain chain { { settings, dictionary, fillers, defaults, [] { return std::optional<QString>(); },
        [](const QString&, const QString&) {} } };

    Chain()
    {
        settings.setVocabularyBiasingEnabled(true);
        settings.setFillerRemovalEnabled(true);
        settings.setInsertSpaceAfterText(true);
    }
};

} // namespace

static void BM_CleaningChain(benchmark::State& state)
{
    Chain cleaning;
    cleaning.dictionary.setCorrectSpellings(vocabulary(int(state.range(1))));
    const QString text = dictation(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(cleaning.chain.cleanTranscript(text));
}
BENCHMARK(BM_CleaningChain)->Args({ 300, 1000 })->Unit(benchmark::kMillisecond);

// Long dictations (one and four hours at speaking pace) full of fillers and replacements, in English
// and in Chinese: the cost must grow with the length, not with its square.
static void BM_LongDictation(benchmark::State& state)
{
    Chain cleaning;
    UserDictionary& dictionary = cleaning.dictionary;
    dictionary.setCorrectSpellings({});
    dictionary.setWordReplacements({ { QUuid::createUuid(), QStringLiteral("btw"), QStringLiteral("by the way"), false,
                                         true, QDateTime::currentDateTimeUtc() },
        { QUuid::createUuid(), QStringLiteral("东京"), QStringLiteral("Tokyo"), false, true,
            QDateTime::currentDateTimeUtc() } });
    cleaning.fillers.addCustomFiller(QStringLiteral("嗯"));
    const QString sentence = state.range(1) == 0 ? QStringLiteral("so um I think uh, we go btw ")
                                                 : QStringLiteral("我想嗯说，嗯，我们去东京。");
    const QString text = sentence.repeated(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(cleaning.chain.cleanTranscript(text));
}
BENCHMARK(BM_LongDictation)
    ->Args({ 1000, 0 })
    ->Args({ 4000, 0 })
    ->Args({ 1000, 1 })
    ->Args({ 4000, 1 })
    ->Unit(benchmark::kMillisecond);

// A rewrite the size of a book (8 M characters) as a model may send it back, in quotes: the sanitiser
// runs on the main thread, so its cost must grow with the length and hold no copy per character.
static void BM_SanitizeLongOutput(benchmark::State& state)
{
    const QString body
        = QStringLiteral("Polished text with caf\u00E9 and \U0001F44D in it. ").repeated(int(state.range(0)) / 40);
    const QString text = QStringLiteral("Output: \u201C") + body + QStringLiteral("\u201D");
    for (auto _ : state)
        benchmark::DoNotOptimize(sanitizeEnhancementOutput(text, true));
    state.counters["characters"] = double(text.size());
}
BENCHMARK(BM_SanitizeLongOutput)->Arg(1'000'000)->Arg(8'000'000)->Unit(benchmark::kMillisecond);

// Replies made of tags that never close, and a name with a word end after every letter: a pattern
// that searched the rest of the reply again from every '<' took 24 s on 128k of them. The cost must
// grow with the length.
static void BM_SanitizeManyTags(benchmark::State& state)
{
    const QString text = state.range(1) == 0
        ? QStringLiteral("<a>").repeated(int(state.range(0))) + QStringLiteral("<think>x</think>")
        : QStringLiteral("</a><") + QStringLiteral("a-").repeated(int(state.range(0))) + QStringLiteral(">x");
    for (auto _ : state)
        benchmark::DoNotOptimize(sanitizeEnhancementOutput(text, true));
    state.counters["characters"] = double(text.size());
}
BENCHMARK(BM_SanitizeManyTags)
    ->Args({ 128 * 1024, 0 })
    ->Args({ 1024 * 1024, 0 })
    ->Args({ 128 * 1024, 1 })
    ->Args({ 1024 * 1024, 1 })
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The settings keep their keys in memory, away from the desktop's secret store.
    qputenv("SAYLOREN_TEST_HOST", "1");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
