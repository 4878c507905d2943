// A keystroke in the notes page with a long past: 500 notes of 2,000 characters each. Each keystroke
// replaces the edited note and stores the whole list on the main thread (target: under 16 ms on one
// core, a frame). With the argument set, the write to the disk that follows once the write delay
// has passed is timed too.
#include "OneCoreMain.h"
#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "services/memory/NotesStore.h"
#include "services/notices/ErrorLogger.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

constexpr int kBenchNotes = 500;
constexpr int kBenchNoteCharacters = 2000;

QString notesBenchBody(QRandomGenerator& random)
{
    static const QStringList words
        = QStringLiteral("call the bank about the mortgage remind Ann of Friday's review draft the quarterly report "
                         "naïve café — “quoted” lines\nand tabs\tcome too")
              .split(u' ');
    QString body;
    while (body.size() < kBenchNoteCharacters)
        body += words[qsizetype(random.bounded(quint32(words.size())))] + u' ';
    return body.left(kBenchNoteCharacters);
}

} // namespace

static void BM_NotesKeystroke(benchmark::State& state)
{
    QTemporaryDir dir;
    SystemClock clock;
    QRandomGenerator random(51);
    UserDefaults defaults(dir.filePath(QStringLiteral("preferences.json")), clock);
    ErrorLogger log(defaults, clock);
    NotesStore store(defaults, clock, log);
    QList<Note> notes;
    for (int i = 0; i < kBenchNotes; ++i) {
        const QDateTime made = clock.now().addSecs(-i * 3600);
        notes << Note { QUuid::createUuid(), QStringLiteral("Note %1").arg(i), notesBenchBody(random),
            { NoteItem { QUuid::createUuid(), QStringLiteral("an item"), false, NoteItemType::bullet } }, made, made,
            i % 7 == 0, { QStringLiteral("work") } };
    }
    store.setNotes(notes);
    store.saveNotes();
    defaults.flush();

    // The note in the middle of the list, typed into at its end.
    Note edited = store.notes()[kBenchNotes / 2];
    for (auto _ : state) {
        edited.content += u'a';
        edited.dateModified = clock.now();
        store.updateNote(edited);
        if (state.range(0)) {
            defaults.flush();
        } else {
            state.PauseTiming();
            defaults.flush();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_NotesKeystroke)->Arg(0)->Arg(1)->Iterations(100)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarksOnOneCore(argc, argv);
}
