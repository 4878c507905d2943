// The dictionary page over 2,000 replacements and 2,000 spellings, as a setup import leaves it: one
// replacement added while the page is shown, to the page painted again. Goal on one core, in a Debug
// build: under 100 ms, most of it the list's column laid out again.
#include "OneCoreWidgetMain.h"
#include "platform/UserDefaults.h"
#include "services/text/UserDictionary.h"
#include "support/TestEnvironment.h"
#include "support/fakes/RecordingFileChooser.h"
#include "ui/dictionary/DictionaryContentView.h"

#include <QCoreApplication>

namespace {

constexpr int kDictionaryEntries = 2000;

struct DictionaryPageServices
{
    TestEnvironment env;
    UserDictionary dictionary { UserDefaults::standard(), env.clock() };
    RecordingFileChooser files;

    DictionaryPageServices()
    {
        const QDateTime now = env.clock().now();
        QList<WordReplacement> replacements;
        QList<CorrectSpelling> spellings;
        for (int i = 0; i < kDictionaryEntries; ++i) {
            replacements << WordReplacement { QUuid::createUuid(), QStringLiteral("abbreviation %1").arg(i),
                QStringLiteral("the words it stands for, number %1").arg(i), i % 7 == 0, i % 5 != 0, now };
            spellings << CorrectSpelling { QUuid::createUuid(), QStringLiteral("Term%1").arg(i),
                { QStringLiteral("term %1").arg(i), QStringLiteral("turm %1").arg(i) }, true, now };
        }
        dictionary.setWordReplacements(replacements);
        dictionary.setCorrectSpellings(spellings);
    }
};

// Widgets whose deletion was put off count too.
void settleDictionaryPage(QWidget& page)
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    page.repaint();
}

} // namespace

// One replacement added, as the add sheet or an accepted correction does, to the page painted; then
// it is removed again untimed.
static void BM_DictionaryPageAddOne(benchmark::State& state)
{
    DictionaryPageServices services;
    DictionaryContentView page({ services.dictionary, services.files, services.env.clock() });
    page.resize(900, 700);
    page.show();
    settleDictionaryPage(page);
    for (auto _ : state) {
        const WordReplacement added { QUuid::createUuid(), QStringLiteral("imo"), QStringLiteral("in my opinion"),
            false, true, services.env.clock().now() };
        services.dictionary.setWordReplacements(services.dictionary.wordReplacements() << added);
        settleDictionaryPage(page);
        state.PauseTiming();
        if (page.rows(DictionaryPageModel::Tab::replacements).size() != kDictionaryEntries + 1)
            state.SkipWithError("the page does not show the added replacement");
        services.dictionary.removeWordReplacement(added.id);
        settleDictionaryPage(page);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DictionaryPageAddOne)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWidgetBenchmarksOnOneCore(argc, argv, true);
}
