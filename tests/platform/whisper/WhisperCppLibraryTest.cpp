/*
 * Checks how the Whisper library is chosen, opened and refused: which processor code the one built
 * from source picks, what the prebuilt one reports, and the reason given for each file that cannot
 * be used. Most tests call load or loadFirst in this process and look at the result or error that
 * comes back. The two that need a particular set of processor code decode in a child process
 * instead and compare the lines it prints, so the tiny model has to be written before the child
 * starts. Tests of the library built from source are skipped when the build has none, while the
 * bundled one must load in every build.
 */
#include "platform/whisper/WhisperCppLibrary.h"

#include "ProgramWhisperLibrary.h"
#include "platform/SystemInfo.h"
#include "platform/whisper/WhisperCppPackage.h"
#include "support/Await.h"
#include "support/HelperProcess.h"
#include "support/MissingService.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Relies on the order of defaultCandidates: the prebuilt library is the last resort, so it is the
// last entry, and the list must never be empty.
QString bundledLibrary()
{
    return WhisperCppLibrary::defaultCandidates().constLast();
}

// The processor code ggml should choose here among the variants the build makes: the best one whose
// instructions this processor has (as the kernel lists them).
QString expectedProcessorCode(const QStringList& features)
{
    // Matches whole list entries, not substrings, so a processor listing only "avx2" would not
    // count as having "avx".
    const auto has = [&features](std::initializer_list<const char*> names) {
        return std::all_of(names.begin(), names.end(),
            [&features](const char* name) { return features.contains(QLatin1String(name)); });
    };
    // The AVX-512 variant is considered only on top of this whole set. A processor with all of
    // these but no avx512vl gets haswell, and one with avx but no avx2 falls back to x64.
    const bool avx2 = has({ "sse4_2", "avx", "f16c", "fma", "avx2", "bmi2" });
    if (avx2 && has({ "avx512f", "avx512cd", "avx512vl", "avx512dq", "avx512bw" }))
        return QStringLiteral("libggml-cpu-skylakex.so");
    return avx2 ? QStringLiteral("libggml-cpu-haswell.so") : QStringLiteral("libggml-cpu-x64.so");
}

// Runs the decode helper on a library; its output lines.
QStringList decodeInFreshProcess(const QString& library, const QString& modelFolder)
{
    // A new process starts with no ggml library loaded, so what an earlier test opened here cannot
    // stand in for the files in the folder under test.
    HelperProcess helper(QStringLiteral("whisper_decode_helper"), { library, modelFolder });
    QStringList lines;
    while (std::optional<QString> line = helper.readLine())
        lines.append(*line);
    // Checked for a refused library too: the helper has to report the reason and exit, not crash.
    // EXPECT rather than ASSERT, since this function returns a value and the caller still compares
    // the lines.
    EXPECT_TRUE(helper.waitForExit());
    return lines;
}

TEST(WhisperCppLibraryTest, TheBuiltLibraryComesFirstAndRunsTheBestProcessorCodeOfThisComputer)
{
    SKIP_WITHOUT_BUILT_WHISPER();
    EXPECT_EQ(WhisperCppLibrary::defaultCandidates().constFirst(), WhisperCppLibrary::builtLibrary());
    Expected<std::shared_ptr<const WhisperCppLibrary>> library
        = WhisperCppLibrary::load(WhisperCppLibrary::builtLibrary());
    ASSERT_TRUE(library) << library.error().message.toStdString();
    // Pinned to the release that is built from source, so moving to another whisper.cpp version
    // means changing this string as well.
    EXPECT_EQ((*library)->version(), QStringLiteral("1.9.1"));
    EXPECT_EQ((*library)->processorCode(), expectedProcessorCode(SystemInfo::shared().cpuFeatures()));
}

// The baseline variant alone, as on a processor without AVX: it is chosen and decodes. Without any
// variant the library is refused with the reason, rather than failing at the first decode.
TEST(WhisperCppLibraryTest, TheBaselineProcessorCodeDecodesAndAFolderWithoutAnyIsRefused)
{
    SKIP_WITHOUT_BUILT_WHISPER();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString modelFolder = dir.filePath(QStringLiteral("model"));
    // An ASSERT inside writeTinyWhisperModel only returns from that function; this wrapper makes
    // its failure end the test as well.
    ASSERT_NO_FATAL_FAILURE(writeTinyWhisperModel(modelFolder + QStringLiteral("/ggml-tiny.bin")));

    const QDir built = QFileInfo(WhisperCppLibrary::builtLibrary()).dir();
    // Fills a folder with the three libraries every variant needs plus the given processor code:
    // four files for "baseline", three for "none". Each call needs a new folder name, because
    // QFile::copy does not overwrite.
    const auto copyLibraries = [&](const QString& name, const QStringList& processorCode) {
        const QString folder = dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        for (const QString& file : QStringList { QStringLiteral("libwhisper.so.1"), QStringLiteral("libggml.so.0"),
                                       QStringLiteral("libggml-base.so.0") }
                + processorCode)
            EXPECT_TRUE(QFile::copy(built.filePath(file), folder + QLatin1Char('/') + file)) << file.toStdString();
        return folder;
    };
    const QString baseline = copyLibraries(QStringLiteral("baseline"), { QStringLiteral("libggml-cpu-x64.so") });
    const QString none = copyLibraries(QStringLiteral("none"), {});

    EXPECT_EQ(decodeInFreshProcess(baseline + QStringLiteral("/libwhisper.so.1"), modelFolder),
        (QStringList { QStringLiteral("processor: libggml-cpu-x64.so"), QStringLiteral("text: Hello tiny model") }));
    const QStringList refused = decodeInFreshProcess(none + QStringLiteral("/libwhisper.so.1"), modelFolder);
    // One line means the refusal came instead of the "processor:" and "text:" lines. It also
    // guards front() below against an empty list.
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused.front().contains(
        QStringLiteral("none of its processor libraries (libggml-cpu-*.so in %1) runs on this computer").arg(none)))
        << refused.front().toStdString();
}

TEST(WhisperCppLibraryTest, TheBundledLibraryMatchesTheHeaderAndTheLogSaysHowSlowItIs)
{
    // Has to exist before the load, which is when the warning is logged. The text is a pattern
    // whose gaps stand for the parts of the message not checked here.
    ExpectQtWarning slow(QStringLiteral("Whisper runs on the prebuilt library .*index.node .*no AVX code.*one thread"));
    Expected<std::shared_ptr<const WhisperCppLibrary>> library = WhisperCppLibrary::load(bundledLibrary());
    ASSERT_TRUE(library) << library.error().message.toStdString();
    EXPECT_TRUE((*library)->version().startsWith(QLatin1String("1."))) << (*library)->version().toStdString();
    EXPECT_NE((*library)->api().full, nullptr);
    EXPECT_EQ(slow.matched(), 1);
}

TEST(WhisperCppLibraryTest, RefusesWhatIsNoUsableLibraryAndSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = dir.filePath(QStringLiteral("libwhisper.so"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library");
    // Closing writes the buffered bytes out, so the load below finds a file with content that is
    // not a library, a different case from an absent one.
    file.close();

    const struct
    {
        QString path;
        // Value of OTHER_WHISPER_PARAMS_BYTES during this case; empty leaves the variable unset.
        // It lets the same library path fail in two ways: for a parameter that does not match, and
        // with "64" for parameters that are too small.
        QByteArray paramsBytes;
        QString reason;
    } cases[] = {
        { dir.filePath(QStringLiteral("absent.so")), {}, QStringLiteral("is not installed") },
        { text, {}, QStringLiteral("could not be loaded") },
        { QStringLiteral(SAYLOREN_OTHER_SHERPA_VERSION), {}, QStringLiteral("it lacks whisper_version") },
        { QStringLiteral(SAYLOREN_OTHER_WHISPER_LAYOUT), {},
            QStringLiteral("(version 0.9.0) does not match this build: its decoding parameter n_max_text_ctx") },
        { QStringLiteral(SAYLOREN_OTHER_WHISPER_LAYOUT), QByteArrayLiteral("64"),
            QStringLiteral("its decoding parameters are smaller than this build's") },
        // Refused at load rather than ending the program at the first decode.
        { QStringLiteral(SAYLOREN_UNBOUND_WHISPER_LIBRARY), {},
            QStringLiteral("undefined symbol: ggml_function_of_another_release") },
    };
    // The variable is set or cleared before each load, so the "64" of one case does not carry over
    // into the next.
    for (const auto& c : cases) {
        if (c.paramsBytes.isEmpty())
            qunsetenv("OTHER_WHISPER_PARAMS_BYTES");
        else
            qputenv("OTHER_WHISPER_PARAMS_BYTES", c.paramsBytes);
        Expected<std::shared_ptr<const WhisperCppLibrary>> library = WhisperCppLibrary::load(c.path);
        ASSERT_FALSE(library) << c.path.toStdString();
        EXPECT_TRUE(library.error().message.contains(c.reason)) << library.error().message.toStdString();
    }
    // The environment is shared by the whole process, and the next test opens the same library
    // expecting its usual refusal.
    qunsetenv("OTHER_WHISPER_PARAMS_BYTES");
}

TEST(WhisperCppLibraryTest, TheFirstUsableCandidateWinsAndOtherwiseEveryReasonIsGiven)
{
    const QString missing = QStringLiteral("/nonexistent/libwhisper.so");
    const QString other = QStringLiteral(SAYLOREN_OTHER_WHISPER_LAYOUT);

    // Only the third candidate, the bundled library, logs this; the first two are passed over.
    ExpectQtWarning slow(QStringLiteral("Whisper runs on the prebuilt library"));
    Expected<std::shared_ptr<const WhisperCppLibrary>> chosen
        = WhisperCppLibrary::loadFirst({ missing, other, bundledLibrary() });
    ASSERT_TRUE(chosen) << chosen.error().message.toStdString();
    EXPECT_EQ((*chosen)->path(), bundledLibrary());

    Expected<std::shared_ptr<const WhisperCppLibrary>> none = WhisperCppLibrary::loadFirst({ missing });
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message,
        QStringLiteral("The Whisper library is not installed (looked for /nonexistent/libwhisper.so)."));

    Expected<std::shared_ptr<const WhisperCppLibrary>> refused = WhisperCppLibrary::loadFirst({ missing, other });
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.contains(other)) << refused.error().message.toStdString();

    // A package that opens the first usable candidate when a model is first loaded gives the reasons
    // with that load.
    WhisperCppPackage package(QStringList { missing, other });
    WhisperPackage::PipelineOptions options;
    // This folder does not exist either, yet the error expected below is about the library:
    // without one, the load fails before the folder matters.
    options.modelFolder = QStringLiteral("/nonexistent");
    const auto loaded = await(package.loadPipeline(options));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message,
        UnavailableWhisperPackage::unavailableMessage() + QLatin1Char(' ') + refused.error().message);
}

// The program's libraries as built, opened as the program opens them, on an emulated processor of
// 2010 (no AVX): ggml chooses the baseline processor code, and it decodes without an illegal
// instruction.
TEST(WhisperCppLibraryTest, OnAProcessorWithoutAvxTheBuiltLibrariesChooseTheBaselineAndDecode)
{
    SKIP_WITHOUT_BUILT_WHISPER();
    const QString emulator = QStringLiteral("/usr/bin/qemu-x86_64");
    if (!QFileInfo(emulator).isExecutable())
        END_TEST_FOR_MISSING_SERVICE("qemu-x86_64 (Debian package qemu-user) is not installed");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_NO_FATAL_FAILURE(writeTinyWhisperModel(dir.filePath(QStringLiteral("ggml-tiny.bin"))));

    QProcess helper;
    // Sends the child's error output to the test's own, leaving only the two result lines on
    // standard output.
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The probe takes the model file itself, while the helper in decodeInFreshProcess takes its
    // folder.
    helper.start(emulator,
        { QStringLiteral("-cpu"), QStringLiteral("Westmere"),
            QStringLiteral(SAYLOREN_TEST_HELPER_DIR "/whisper_baseline_probe"), WhisperCppLibrary::builtLibrary(),
            dir.filePath(QStringLiteral("ggml-tiny.bin")) });
    ASSERT_TRUE(helper.waitForFinished(kEventWaitLimitMs));
    // An illegal instruction would end the child by a signal, which shows here as a crash exit.
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(QString::fromUtf8(helper.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        (QStringList { QStringLiteral("processor: libggml-cpu-x64.so"), QStringLiteral("text: Hello tiny model") }));
    EXPECT_EQ(helper.exitCode(), 0);
}

} // namespace
