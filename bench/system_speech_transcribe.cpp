// Transcribes recordings through the router's System Speech route, one line per file:
// "text (file id)". Used by system_speech_accuracy.sh.
#include "services/recognition/SystemTranscriptionEngine.h"
#include "services/settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

// Takes the files named on the command line one at a time through a single engine, so output lines
// keep the argument order. A file that fails is reported on stderr and counted while the rest
// still run; any failure makes the exit status 1.
int main(int argc, char** argv)
{
    // Settings and keys of a throw-away folder, never the user's own.
    qputenv("SAYLOREN_TEST_HOST", "1");
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
    // The XDG base directory rules want the runtime folder open to its owner alone, mode 0700.
    QDir(root.path()).mkdir(QStringLiteral("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath(QStringLiteral("runtime"))));
    AppSettings::shared().setDefaultTranscriptionModel(QStringLiteral("apple-speech"));

    SystemTranscriptionEngine engine;
    QCoreApplication::processEvents();
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            ++failures;
            continue;
        }
        std::optional<Expected<QString, TranscriptionEngine::TranscriptionError>> outcome;
        QEventLoop loop;
        engine.transcribe(file.readAll(), [&outcome, &loop](auto result) {
            outcome = result;
            loop.quit();
        });
        // The callback may already have run inside transcribe(); its quit() would then have had no
        // effect on a loop not yet started, and exec() would wait forever.
        if (!outcome)
            loop.exec();
        if (!outcome->hasValue()) {
            std::fprintf(stderr, "%s: %s\n", argv[i], qPrintable(outcome->error().description()));
            ++failures;
            continue;
        }
        // Only the last suffix is dropped from the id: "a.b.wav" prints as "(a.b)".
        std::printf("%s (%s)\n", qPrintable(outcome->value()), qPrintable(QFileInfo(path).completeBaseName()));
    }
    return failures == 0 ? 0 : 1;
}
