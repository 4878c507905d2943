/*
 * Pins the speech model catalog to a fixed table, so a changed, added, removed or reordered entry
 * fails the test. The list from the catalog is walked in step with the table, matching entries by
 * position and not by id. Rules that hold for the whole list, such as https links and wording free
 * of other platforms' names, are checked in the same loop. The checks after it pick entries by
 * index and so rely on the order the loop has compared.
 */
#include "services/models/SpeechModelCatalog.h"

#include "services/models/WhisperModelStorage.h"
#include "support/QtPrinters.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(SpeechModelCatalog, EntriesInOrder)
{
    struct Row
    {
        const char* id;
        AIModelBackend backend;
        // Zero for the built-in and cloud rows; the other local rows carry a positive size.
        qint64 size;
        ModelCategory category;
        ModelSize type;
        int speed;
        int accuracy;
        bool builtIn;
        // Compared as a whole optional: a row with nullopt fails if the catalog sets any language,
        // even an empty string.
        std::optional<QString> fixedLanguage;
    };
    const Row rows[] = {
        { "parakeet-tdt-0.6b-v3", AIModelBackend::parakeet, 629'145'600, ModelCategory::local, ModelSize::fast, 5, 4,
            false, std::nullopt },
        { "openai_whisper-small.en", AIModelBackend::whisper, 255'852'544, ModelCategory::local, ModelSize::fast, 5, 3,
            false, std::nullopt },
        { "openai_whisper-large-v3-v20240930_turbo", AIModelBackend::whisper, 662'700'032, ModelCategory::local,
            ModelSize::balanced, 4, 5, false, std::nullopt },
        { "paraformer-large-zh", AIModelBackend::paraformer, 435'730'164, ModelCategory::local, ModelSize::balanced, 3,
            3, false, QString("zh-CN") },
        { "parakeet-ja-0.6b", AIModelBackend::parakeet, 619'049'694, ModelCategory::local, ModelSize::balanced, 3, 3,
            false, QString("ja-JP") },
        { "apple-speech", AIModelBackend::appleSpeech, 0, ModelCategory::local, ModelSize::fast, 4, 3, true,
            std::nullopt },
        { "groq-whisper-large-v3-turbo", AIModelBackend::groq, 0, ModelCategory::cloud, ModelSize::fast, 5, 5, false,
            std::nullopt },
        { "deepgram-nova", AIModelBackend::deepgram, 0, ModelCategory::cloud, ModelSize::fast, 5, 4, false,
            std::nullopt },
    };

    const QList<AIModel> models = SpeechModelCatalog::builtInModels();
    // Must stop the test on a mismatch: the loop is bounded by the catalog's length, so a ninth
    // model would read past the eight rows.
    ASSERT_EQ(models.size(), std::size(rows));
    for (qsizetype i = 0; i < models.size(); ++i) {
        const AIModel& m = models[i];
        const Row& row = rows[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(m.id, row.id);
        EXPECT_EQ(m.backend, row.backend);
        EXPECT_EQ(m.size, row.size);
        EXPECT_EQ(m.category, row.category);
        EXPECT_EQ(m.type, row.type);
        EXPECT_EQ(m.speedRating, row.speed);
        EXPECT_EQ(m.accuracyRating, row.accuracy);
        EXPECT_EQ(m.isBuiltIn, row.builtIn);
        EXPECT_EQ(m.fixedLanguage, row.fixedLanguage);
        // The catalog describes models without install state, so even the built-in entry comes
        // back as not installed and without a path.
        EXPECT_FALSE(m.isInstalled);
        EXPECT_FALSE(m.localPath.has_value());
        EXPECT_FALSE(m.name.isEmpty());
        EXPECT_FALSE(m.description.isEmpty());
        EXPECT_TRUE(m.url.isValid() && m.url.scheme() == "https") << m.url.toString().toStdString();
        // Shown on Linux: no other platform's names.
        EXPECT_FALSE(m.description.contains(QRegularExpression("macOS|Mac\\b|Neural Engine|M2")))
            << m.description.toStdString();
        // "Macs" needs its own alternative, since the word boundary in "Mac\b" keeps it from
        // matching the plural.
        EXPECT_FALSE(m.displayDescription().contains(QRegularExpression("macOS|Mac\\b|Macs|Neural Engine|M2")))
            << m.displayDescription().toStdString();
    }
    EXPECT_EQ(models[1].description,
        "Noticeably more accurate than Base for English, still light enough for "
        "computers with 8GB of memory.");
    EXPECT_EQ(models[7].description, "Cloud transcription via Deepgram's Nova model. Requires a Deepgram API key.");
    // The Whisper entries point at the repository their files come from.
    EXPECT_TRUE(models[1].url.path().endsWith(WhisperModelStorage::whisperModelRepository().id()));
    // Every catalog Whisper entry is downloadable on the Whisper road.
    EXPECT_TRUE(WhisperModelStorage::isSupportedWhisperDownloadID(models[1].id));
    EXPECT_TRUE(WhisperModelStorage::isSupportedWhisperDownloadID(models[2].id));
}
