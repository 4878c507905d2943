// The speech spans of a 30-minute take by the Silero model through sherpa-onnx, on one core: the
// "realtime" counter says how many times faster than real time it ran (the goal is at least 100).
#include "OneCoreMain.h"
#include "platform/sherpa/SherpaAudioMLPackage.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace {

constexpr int kRate = 16000;
constexpr double kTakeSeconds = 1800.0;

template <typename T> QCoro::Task<std::optional<T>> optionalResult(QCoro::Task<T> task)
{
    co_return co_await std::move(task);
}

// The task's result, with the event loop running while it works (the results have no default value).
template <typename T> T wait(QCoro::Task<T>&& task)
{
    return *QCoro::waitFor(optionalResult(std::move(task)));
}

// Sentences spoken by flite with a second of quiet between them, repeated to 30 minutes.
QList<float> take()
{
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("speech.wav"));
    const QString raw = folder.filePath(QStringLiteral("speech.f32"));
    const QString text = QStringLiteral("please send the quarterly report to the finance team before friday");
    if (QProcess::execute(QStringLiteral("flite"),
            { QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), text, QStringLiteral("-o"), wav })
            != 0
        || QProcess::execute(QStringLiteral("sox"),
               { wav, QStringLiteral("-r"), QString::number(kRate), QStringLiteral("-c"), QStringLiteral("1"),
                   QStringLiteral("-e"), QStringLiteral("floating-point"), QStringLiteral("-b"), QStringLiteral("32"),
                   raw })
            != 0)
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QList<float> sentence(bytes.size() / qsizetype(sizeof(float)));
    memcpy(sentence.data(), bytes.constData(), std::size_t(sentence.size()) * sizeof(float));
    sentence.append(QList<float>(kRate, 0.0f));

    const auto total = qsizetype(kTakeSeconds * kRate);
    QList<float> samples;
    samples.reserve(total);
    while (samples.size() < total)
        samples.append(sentence.mid(0, total - samples.size()));
    return samples;
}

void BM_SileroSpeechSpansOfTake(benchmark::State& state)
{
    auto package = SherpaAudioMLPackage::create(SherpaAudioMLPackage::defaultLocations(), nullptr);
    if (!package) {
        state.SkipWithError(qPrintable(package.error().message));
        return;
    }
    auto manager = wait((*package)->makeVoiceActivityManager({}, {}));
    if (!manager) {
        state.SkipWithError(qPrintable(manager.error().message));
        return;
    }
    const QList<float> samples = take();
    if (samples.isEmpty()) {
        state.SkipWithError("flite or sox failed");
        return;
    }
    qsizetype spans = 0;
    for (auto _ : state) {
        const auto segments = wait((*manager)->segmentSpeech(samples, {}));
        if (!segments) {
            state.SkipWithError(qPrintable(segments.error().message));
            return;
        }
        spans = segments->size();
    }
    state.counters["spans"] = double(spans);
    state.counters["realtime"]
        = benchmark::Counter(kTakeSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SileroSpeechSpansOfTake)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksOnOneCore(argc, argv);
}
