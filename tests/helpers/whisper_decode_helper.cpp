// Opens a whisper.cpp library as the program does and decodes a second of sound with a model, in a
// process of its own: ggml registers its processor code once per process, so which variant a folder
// of libraries picks is only seen in a fresh one.
//   whisper_decode_helper <libwhisper path> <model folder>
// Prints "processor: <file>" and "text: <decoded text>", or "error: <why>" and exits with 1.
#include "platform/whisper/WhisperCppLibrary.h"
#include "platform/whisper/WhisperCppPackage.h"

#include <QCoreApplication>
#include <cmath>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QCoro::Task<int> run(QString libraryPath, QString modelFolder)
{
    Expected<std::shared_ptr<const WhisperCppLibrary>> library = WhisperCppLibrary::load(libraryPath);
    if (!library) {
        say(QStringLiteral("error: ") + library.error().message);
        co_return 1;
    }
    say(QStringLiteral("processor: ") + (*library)->processorCode());
    WhisperCppPackage package(*library);
    WhisperPackage::PipelineOptions options;
    options.modelName = QStringLiteral("openai_whisper-tiny");
    options.modelFolder = modelFolder;
    Expected<std::shared_ptr<WhisperPackage::Pipeline>> pipeline = co_await package.loadPipeline(options);
    if (!pipeline) {
        say(QStringLiteral("error: ") + pipeline.error().message);
        co_return 1;
    }
    QList<float> tone(16000);
    for (qsizetype i = 0; i < tone.size(); ++i)
        tone[i] = float(0.2 * std::sin(2.0 * M_PI * 220.0 * double(i) / 16000.0));
    WhisperPackage::DecodingOptions decoding;
    decoding.language = QStringLiteral("en");
    Expected<QList<WhisperPackage::Result>> results = co_await (*pipeline)->transcribe(tone, decoding);
    if (!results || results->isEmpty()) {
        say(QStringLiteral("error: ") + (results ? QStringLiteral("no result") : results.error().message));
        co_return 1;
    }
    say(QStringLiteral("text: ") + results->front().text);
    co_return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 64;
    return QCoro::waitFor(run(arguments.at(1), arguments.at(2)));
}
