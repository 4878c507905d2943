// Writes a store over and over until it is killed, for the test that a store cut off mid-write is
// always found whole.
//   store_writer_helper defaults <preferences path>   generation n: "generation" = n, "check" = "n",
//                                                      and "history" (large enough for a file of its
//                                                      own) = StoreGeneration::payload(n); then flush
//   store_writer_helper meter <log path>               appends a usage record whose seconds are n
//   store_writer_helper memory <preferences path>      puts a memory entry whose text is "n" first and
//                                                      saves, its duration n as well
// Prints "ready" once the first generation is on disk.
#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "services/memory/SaylorenMemoryStore.h"
#include "services/notices/ErrorLogger.h"
#include "services/records/CloudUsageMeter.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

QByteArray payload(qint64 generation)
{
    // Each generation's bytes differ all through, so a mix of two would show.
    const QByteArray unit = QByteArray::number(generation) + ';';
    return unit.repeated(int(UserDefaults::kSeparateFileBytes / unit.size()) + 2);
}

void ready()
{
    std::printf("ready\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 64;
    SystemClock clock;
    if (arguments.at(1) == u"defaults") {
        UserDefaults defaults(arguments.at(2), clock);
        for (qint64 generation = 1;; ++generation) {
            defaults.setInteger(QStringLiteral("generation"), generation);
            defaults.setString(QStringLiteral("check"), QString::number(generation));
            defaults.setData(QStringLiteral("history"), payload(generation));
            defaults.flush();
            if (generation == 1)
                ready();
        }
    }
    if (arguments.at(1) == u"meter") {
        CloudUsageMeter meter(arguments.at(2), 1'000'000, clock);
        for (qint64 generation = 1;; ++generation) {
            meter.record({ QStringLiteral("Deepgram"), QStringLiteral("nova-3"), double(generation), clock.now(),
                QStringLiteral("streamed") });
            if (generation == 1)
                ready();
        }
    }
    if (arguments.at(1) == u"memory") {
        UserDefaults defaults(arguments.at(2), clock);
        ErrorLogger log(defaults, clock);
        SaylorenMemoryStore memory({ defaults, clock, log });
        for (qint64 generation = 1;; ++generation) {
            QList<SaylorenMemoryEntry> entries = memory.entries();
            entries.prepend({ QUuid::createUuid(), clock.now(), QString::number(generation), double(generation),
                QStringLiteral("ggml-base.en"), QStringLiteral("Local Whisper"), false, false, false,
                QStringLiteral("Text Editor"), QStringLiteral("notes.txt") });
            memory.setEntries(entries);
            memory.saveEntries();
            // One save at a time, as dictations come, so a kill lands in a write rather than in a queue.
            memory.waitForWrites();
            if (generation == 1)
                ready();
        }
    }
    return 64;
}
