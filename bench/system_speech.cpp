// File recognition by System Speech on one core: the real-time factor (decoding time over audio
// time) of the LibriVox clips of Debian's pocketsphinx-testdata.
#include "OneCoreMain.h"
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <benchmark/benchmark.h>
#include <sndfile.h>

namespace {

const QString kClips = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox");

double secondsOfAudio(const QString& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return 0.0;
    sf_close(file);
    return double(info.frames) / double(info.samplerate);
}

bool recognise(PocketSphinxRecognizer& recognizer, const QString& path)
{
    // A blocking loop: a spinning one would take the one core from the decoder.
    QEventLoop loop;
    bool ok = false;
    recognizer.recognizeFile(path, [&](Expected<SystemSpeechRecognizer::Result> result) {
        if (!result.hasValue() || result->isFinal) {
            ok = result.hasValue();
            loop.quit();
        }
    });
    loop.exec();
    return ok;
}

void BM_SystemSpeechFileRecognition(benchmark::State& state)
{
    const QStringList clips = QDir(kClips).entryList({ QStringLiteral("*.wav") }, QDir::Files, QDir::Name);
    if (clips.isEmpty()) {
        state.SkipWithError("pocketsphinx-testdata is not installed");
        return;
    }
    double audioSeconds = 0.0;
    for (const QString& clip : clips)
        audioSeconds += secondsOfAudio(QDir(kClips).filePath(clip));

    PocketSphinxRecognizer recognizer;
    // The model loads once per process; keep it out of the figure.
    recognise(recognizer, QDir(kClips).filePath(clips.first()));
    double decodeSeconds = 0.0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (const QString& clip : clips) {
            if (!recognise(recognizer, QDir(kClips).filePath(clip))) {
                state.SkipWithError("recognition failed");
                return;
            }
        }
        decodeSeconds += timer.nsecsElapsed() / 1e9;
    }
    state.counters["audio_seconds"] = audioSeconds;
    state.counters["real_time_factor"] = decodeSeconds / (audioSeconds * double(state.iterations()));
}
BENCHMARK(BM_SystemSpeechFileRecognition)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksOnOneCore(argc, argv);
}
