#include "platform/whisper/WhisperCppLibrary.h"

#include "platform/whisper/WhisperCppPackage.h"
#include "support/Await.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString bundledLibrary()
{
    return WhisperCppLibrary::defaultCandidates().constLast();
}

TEST(WhisperCppLibraryTest, TheBundledLibraryMatchesTheHeader)
{
    Expected<std::shared_ptr<const WhisperCppLibrary>> library = WhisperCppLibrary::load(bundledLibrary());
    ASSERT_TRUE(library) << library.error().message.toStdString();
    EXPECT_TRUE((*library)->version().startsWith(QLatin1String("1."))) << (*library)->version().toStdString();
    EXPECT_NE((*library)->api().full, nullptr);
}

TEST(WhisperCppLibraryTest, RefusesWhatIsNoUsableLibraryAndSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = dir.filePath(QStringLiteral("libwhisper.so"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library");
    file.close();

    const struct
    {
        QString path;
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
    for (const auto& c : cases) {
        if (c.paramsBytes.isEmpty())
            qunsetenv("OTHER_WHISPER_PARAMS_BYTES");
        else
            qputenv("OTHER_WHISPER_PARAMS_BYTES", c.paramsBytes);
        Expected<std::shared_ptr<const WhisperCppLibrary>> library = WhisperCppLibrary::load(c.path);
        ASSERT_FALSE(library) << c.path.toStdString();
        EXPECT_TRUE(library.error().message.contains(c.reason)) << library.error().message.toStdString();
    }
    qunsetenv("OTHER_WHISPER_PARAMS_BYTES");
}

TEST(WhisperCppLibraryTest, TheFirstUsableCandidateWinsAndOtherwiseEveryReasonIsGiven)
{
    const QString missing = QStringLiteral("/nonexistent/libwhisper.so");
    const QString other = QStringLiteral(SAYLOREN_OTHER_WHISPER_LAYOUT);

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
    options.modelFolder = QStringLiteral("/nonexistent");
    const auto loaded = await(package.loadPipeline(options));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message,
        UnavailableWhisperPackage::unavailableMessage() + QLatin1Char(' ') + refused.error().message);
}

} // namespace
