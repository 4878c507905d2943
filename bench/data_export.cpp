// The Privacy tab's "Export All Local Data…" over a long history: 10,000 dictations with their
// recordings' paths and processing figures, encoded with every date as ISO-8601 and written to an
// owner-only file, as the save panel's answer does.
// Goal: under 1 s on one core, so the export never makes the user wait.
#include "OneCoreMain.h"
#include "platform/ExportFile.h"
#include "ui/settings/ExportBundle.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kExportedDictations = 10'000;

ExportBundle longHistoryBundle()
{
    ExportBundle bundle;
    bundle.exportedAt = QDateTime(QDate(2026, 3, 11), QTime(18, 0), Qt::UTC);
    bundle.appVersion = ExportBundle::appVersionText({});
    bundle.transcriptions.reserve(kExportedDictations);
    for (int i = 0; i < kExportedDictations; ++i) {
        TranscriptionHistoryItem item;
        item.id = QUuid::createUuid();
        item.date = bundle.exportedAt.addSecs(-qint64(i) * 3600);
        item.duration = 9.5;
        item.text = QStringLiteral("Dictation number %1: please send the quarterly figures to the team before Friday.")
                        .arg(i);
        item.originalText = item.text;
        item.rawTranscriptionText = item.text;
        item.audioFilePath = QStringLiteral("/home/me/.local/share/Sayloren/Recordings/%1.caf")
                                 .arg(item.id.toString(QUuid::WithoutBraces).toUpper());
        item.detectedLanguage = QStringLiteral("en");
        TranscriptionProcessingMetadata metadata;
        metadata.recordingDuration = 9.5;
        metadata.transcriptionLatency = 0.42;
        metadata.totalLatency = 0.61;
        item.processingMetadata = metadata;
        bundle.transcriptions.append(item);
    }
    return bundle;
}

void BM_ExportAllLocalData(benchmark::State& state)
{
    const ExportBundle bundle = longHistoryBundle();
    QTemporaryDir folder;
    const QString path = folder.filePath(ExportBundle::fileName);
    for (auto _ : state) {
        const QByteArray bytes = bundle.encode();
        if (bytes.isEmpty() || !ExportFile::write(path, bytes)) {
            state.SkipWithError("the export was not written");
            break;
        }
    }
}
BENCHMARK(BM_ExportAllLocalData)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksOnOneCore(argc, argv);
}
