// The run state's stored counters and streak dates, read as the app reads them at start: the input
// is the stored streak list, and its first bytes also serve as the stored counters.
#include "FuzzSupport.h"
#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "services/settings/AppState.h"

#include <QDir>

namespace {

void fuzzOne(const uint8_t* data, size_t size)
{
    static SystemClock clock;
    const QByteArray input = Fuzz::bytes(data, size);
    const QString path = QDir(Fuzz::scratchFolder()).filePath(QStringLiteral("preferences.json"));
    QFile::remove(path);
    UserDefaults defaults(path);
    defaults.setData(QStringLiteral("streakDates"), input);
    const QJsonValue first = Fuzz::json(input).toArray().at(0);
    defaults.setValue(QStringLiteral("totalTranscriptions"), first);
    defaults.setValue(QStringLiteral("totalWordsTranscribed"), first);
    AppState state(defaults, clock);
    FUZZ_CHECK(state.currentStreak() >= 0);
    state.recordTranscription(3);
    state.updateStreak();
    return;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzOne(data, size);
    Fuzz::settle();
    return 0;
}
