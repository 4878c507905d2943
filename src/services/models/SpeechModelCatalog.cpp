/*
 * Builds the model list from a table local to builtInModels(): each row is an Entry of plain
 * values, and makeModel() turns it into an AIModel, filling in the backend where the row leaves it
 * open. No list is kept between calls; each call builds a new one. Row order is list order, and it
 * also matters to SystemSpecsAnalyzer::recommendedModel(), which falls back to the first local
 * entry that is not built in.
 */
#include "services/models/SpeechModelCatalog.h"

#include "services/models/WhisperModelStorage.h"

namespace SpeechModelCatalog {

namespace {
constexpr qint64 kMiB = 1'048'576;

// One table row. The char pointers are borrowed, so a row must not outlive the text they point to;
// makeModel() checks only fixedLanguage for null.
struct Entry
{
    const char* id;
    std::optional<AIModelBackend> backend; // none: inferred from the id
    QString name;
    // In bytes; 0 in the rows for system speech and the cloud services.
    qint64 size;
    QString description;
    const char* language;
    // Null when the row names no fixed language; otherwise a locale code such as "zh-CN".
    const char* fixedLanguage;
    const char* url;
    ModelSize type;
    ModelCategory category;
    int speed;
    int accuracy;
    bool builtIn;
};

AIModel makeModel(const Entry& entry)
{
    AIModel model;
    model.id = QLatin1String(entry.id);
    // The id has to be set before this line, since the backend is inferred from it. value_or()
    // evaluates its argument even when the row names a backend, so inferred() runs for every row.
    model.backend = entry.backend.value_or(AIModelBackends::inferred(model.id));
    model.name = entry.name;
    model.size = entry.size;
    model.description = entry.description;
    model.language = QString::fromUtf8(entry.language);
    // A null pointer leaves the model's field at its default.
    if (entry.fixedLanguage)
        model.fixedLanguage = QLatin1String(entry.fixedLanguage);
    // Strict mode makes a malformed address invalid instead of repairing it, so a typing error in
    // the table reaches the assertion below. The assertion is compiled out of release builds,
    // where such a URL would pass unnoticed.
    model.url = QUrl(QString::fromUtf8(entry.url), QUrl::StrictMode);
    Q_ASSERT(model.url.isValid());
    model.type = entry.type;
    model.category = entry.category;
    model.speedRating = entry.speed;
    model.accuracyRating = entry.accuracy;
    model.isBuiltIn = entry.builtIn;
    return model;
}
} // namespace

QList<AIModel> builtInModels()
{
    const QString whisperPage
        = QStringLiteral("https://huggingface.co/") + WhisperModelStorage::whisperModelRepository().id();
    // Kept in a named variable because the rows hold its constData(): a temporary would be gone
    // before the loop below reads the pointer.
    const QByteArray whisperUrl = whisperPage.toUtf8();

    // Sizes written with kMiB are computed in 64 bits: 600 * kMiB is 629,145,600 bytes.
    const Entry entries[] = {
        { "parakeet-tdt-0.6b-v3", AIModelBackend::parakeet, QStringLiteral("Parakeet TDT v3"), 600 * kMiB,
            QStringLiteral("The latest fast on-device English transcription, running on this computer through the "
                           "sherpa-onnx speech package."),
            "English", nullptr, "https://huggingface.co/csukuangfj/sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8",
            ModelSize::fast, ModelCategory::local, 5, 4, false },
        { "openai_whisper-small.en", std::nullopt, QStringLiteral("Small (English)"), 244 * kMiB,
            QStringLiteral("Noticeably more accurate than Base for English, still light enough for computers with 8GB "
                           "of memory."),
            "English", nullptr, whisperUrl.constData(), ModelSize::fast, ModelCategory::local, 5, 3, false },
        { "openai_whisper-large-v3-v20240930_turbo", std::nullopt, QStringLiteral("Large v3 Turbo (slim)"), 632 * kMiB,
            QStringLiteral("Max accuracy with turbo speed — and 34% smaller than the classic turbo. Best on a recent, "
                           "fast processor."),
            "English", nullptr, whisperUrl.constData(), ModelSize::balanced, ModelCategory::local, 4, 5, false },
        { "paraformer-large-zh", AIModelBackend::paraformer, QStringLiteral("Paraformer Large (中文)"), 435'730'164,
            QStringLiteral("Experimental Mandarin on-device recognition through the sherpa-onnx Paraformer pipeline."),
            "Mandarin (zh)", "zh-CN", "https://huggingface.co/csukuangfj/sherpa-onnx-paraformer-zh-2023-09-14",
            ModelSize::balanced, ModelCategory::local, 3, 3, false },
        { "parakeet-ja-0.6b", AIModelBackend::parakeet, QStringLiteral("Parakeet 0.6B (日本語)"), 619'049'694,
            QStringLiteral("Experimental Japanese TDT model, running on this computer through the sherpa-onnx speech "
                           "package."),
            "Japanese (ja)", "ja-JP",
            "https://huggingface.co/csukuangfj/sherpa-onnx-nemo-parakeet-tdt_ctc-0.6b-ja-35000-int8",
            ModelSize::balanced, ModelCategory::local, 3, 3, false },
        { "apple-speech", AIModelBackend::appleSpeech, QStringLiteral("System Speech"), 0,
            QStringLiteral("Built-in transcription of this computer (PocketSphinx). No download required."), "English",
            nullptr, "https://cmusphinx.github.io/wiki/", ModelSize::fast, ModelCategory::local, 4, 3, true },
        { "groq-whisper-large-v3-turbo", AIModelBackend::groq, QStringLiteral("Groq Whisper / Grok STT"), 0,
            QStringLiteral("Lightning-fast cloud transcription. Works with Groq keys (starting with \"gsk_\") and xAI "
                           "Grok keys (starting with \"xai-\")."),
            "English", nullptr, "https://console.groq.com/", ModelSize::fast, ModelCategory::cloud, 5, 5, false },
        { "deepgram-nova", AIModelBackend::deepgram, QStringLiteral("Deepgram Nova"), 0,
            QStringLiteral("Cloud transcription via Deepgram's Nova model. Requires a Deepgram API key."), "English",
            nullptr, "https://deepgram.com/", ModelSize::fast, ModelCategory::cloud, 5, 4, false },
    };

    QList<AIModel> models;
    models.reserve(std::size(entries));
    for (const Entry& entry : entries)
        models.append(makeModel(entry));
    return models;
}

} // namespace SpeechModelCatalog
