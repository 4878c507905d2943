/*
 * Checks small value types: their equality, their display texts and the strings that stand for
 * their enum cases. The model() helper supplies AIModel values to the session and model tests; a
 * session takes its model's id and name, while the id also decides the model's equality and hash.
 * Reading a case from a string needs an exact match and otherwise gives no value, whereas
 * inferring a backend accepts whole model ids.
 */
#include "core/AIModel.h"
#include "core/EnhancementModel.h"
#include "core/FinalizedTranscription.h"
#include "core/RecordingSession.h"
#include "core/RecordingState.h"

#include <QSet>
#include <gtest/gtest.h>

TEST(RecordingState, DisplayTexts)
{
    EXPECT_EQ(RecordingState::idle().displayText(), "Ready");
    EXPECT_EQ(RecordingState::recording().displayText(), "Recording...");
    EXPECT_EQ(RecordingState::processing().displayText(), "Processing...");
    EXPECT_EQ(RecordingState::loadingModel("Small (English)").displayText(), "Loading Small (English)...");
    EXPECT_EQ(RecordingState::error("").displayText(), "Error: ");
    // A default-constructed state reads the same as idle.
    EXPECT_EQ(RecordingState().displayText(), "Ready");
}

// An error's message and a loading model's name take part in the comparison, so the same case with
// another text is a different state.
TEST(RecordingState, EqualityComparesPayloadOnlyWhereItExists)
{
    EXPECT_EQ(RecordingState::idle(), RecordingState::idle());
    EXPECT_NE(RecordingState::error("a"), RecordingState::error("b"));
    EXPECT_EQ(RecordingState::error("a"), RecordingState::error("a"));
    EXPECT_NE(RecordingState::loadingModel("x"), RecordingState::loadingModel("y"));
    EXPECT_NE(RecordingState::recording(), RecordingState::processing());
}

namespace {
// The name is built from the id but never equals it, so a session that mixed up the two would fail
// its test.
AIModel model(const QString& id, AIModelBackend backend, ModelCategory category)
{
    AIModel m;
    m.id = id;
    m.name = id + " name";
    m.backend = backend;
    m.category = category;
    return m;
}
} // namespace

TEST(RecordingSession, TakesTheModelAndKind)
{
    const AIModel m = model("p", AIModelBackend::parakeet, ModelCategory::local);
    const RecordingSession session = RecordingSession::make(m, RecordingEngineKind::fluidBatch("parakeet"));
    EXPECT_EQ(session.kind, RecordingEngineKind::fluidBatch("parakeet"));
    EXPECT_EQ(session.modelID, m.id);
    EXPECT_EQ(session.modelName, m.name);
}

TEST(RecordingSession, EachSessionGetsItsOwnId)
{
    const AIModel m = model("w", AIModelBackend::whisper, ModelCategory::local);
    // Same model and same kind, yet two ids: each call to make brings a new one.
    EXPECT_NE(RecordingSession::make(m, RecordingEngineKind::whisper()).id,
        RecordingSession::make(m, RecordingEngineKind::whisper()).id);
}

TEST(RecordingEngineKind, FluidBatchEqualityUsesBackend)
{
    EXPECT_EQ(RecordingEngineKind::fluidBatch("parakeet"), RecordingEngineKind::fluidBatch("parakeet"));
    EXPECT_NE(RecordingEngineKind::fluidBatch("parakeet"), RecordingEngineKind::fluidBatch("senseVoice"));
    // The backend string is compared with case, so parakeet and Parakeet are two kinds.
    EXPECT_NE(RecordingEngineKind::fluidBatch("parakeet"), RecordingEngineKind::fluidBatch("Parakeet"));
    EXPECT_NE(RecordingEngineKind::fluidBatch("parakeet"), RecordingEngineKind::whisper());
}

TEST(AIModel, IdentityIsTheIdAlone)
{
    AIModel catalogEntry = model("parakeet-tdt-0.6b-v3", AIModelBackend::parakeet, ModelCategory::local);
    AIModel installed = catalogEntry;
    installed.isInstalled = true;
    installed.name = "other";
    // Equality cannot tell an installed copy from its catalog entry; a check of such a change has
    // to compare the fields. qHash must follow the same rule, since a QSet needs equal values to
    // hash alike, and the set below keeps one of the two.
    EXPECT_EQ(catalogEntry, installed);
    EXPECT_EQ(qHash(catalogEntry), qHash(installed));
    QSet<AIModel> set { catalogEntry, installed };
    EXPECT_EQ(set.size(), 1);
}

TEST(AIModel, RawValuesAreExact)
{
    EXPECT_EQ(AIModelBackends::fromRawValue("paraformer"), AIModelBackend::paraformer);
    EXPECT_EQ(AIModelBackends::fromRawValue("Paraformer"), std::nullopt);
    EXPECT_EQ(AIModelBackends::allCases().size(), 8);
    EXPECT_EQ(AIModelBackends::rawValue(AIModelBackend::openAI), "openAI");
    EXPECT_EQ(ModelCategories::fromRawValue("Coming Soon"), ModelCategory::comingSoon);
    EXPECT_EQ(ModelCategories::rawValue(ModelCategory::recommended), "Recommended");
    EXPECT_EQ(ModelSizes::fromRawValue("Balanced"), ModelSize::balanced);
    EXPECT_EQ(ModelSizes::fromRawValue("balanced"), std::nullopt);
}

TEST(AIModel, InferredBackend)
{
    EXPECT_EQ(AIModelBackends::inferred("deepgram-nova"), AIModelBackend::deepgram);
    // The rest of the id need not be known: any text after the groq prefix here still leads to
    // that backend.
    EXPECT_EQ(AIModelBackends::inferred("groq-anything"), AIModelBackend::groq);
    EXPECT_EQ(AIModelBackends::inferred("apple-speech"), AIModelBackend::appleSpeech);
    EXPECT_EQ(AIModelBackends::inferred("distil-whisper_distil-large-v3"), AIModelBackend::whisper);
}

TEST(AIModel, DisplayDescriptionFallsBackToOwnDescription)
{
    AIModel m = model("openai_whisper-base", AIModelBackend::whisper, ModelCategory::local);
    m.description = "Own description";
    EXPECT_EQ(m.displayDescription(), "Own description");
    // Only the id changes, while the backend stays whisper and the own description stays set. The
    // text found for this id therefore wins over the description.
    m.id = "deepgram-nova";
    EXPECT_EQ(m.displayDescription(), "Cloud-powered — fast and accurate (needs API key).");
}

TEST(AIModel, DescriptionsNameThisComputerNotAnotherPlatform)
{
    AIModel systemSpeech;
    systemSpeech.id = QStringLiteral("apple-speech");
    EXPECT_EQ(
        systemSpeech.displayDescription(), "Built into this computer — no download. Great for quick notes and drafts.");
}

TEST(EnhancementModel, RawValuesInCaseOrder)
{
    const QStringList expected { "sayloren-hosted", "llama-3.3-70b-versatile", "gemini-2.5-flash",
        "gemini-2.5-flash-lite", "ollama-local", "apple-on-device" };
    QStringList raws;
    // Collecting in the order of allCases lets one list comparison check order, count and spelling
    // together.
    for (EnhancementModel m : EnhancementModels::allCases())
        raws << EnhancementModels::rawValue(m);
    EXPECT_EQ(raws, expected);
    EXPECT_EQ(EnhancementModels::fromRawValue(" gemini-2.5-flash"), std::nullopt);
    EXPECT_EQ(EnhancementModels::fromRawValue("ollama-local"), EnhancementModel::localOllama);
}

TEST(FinalizedTranscription, TakesTheFirstFiveResultFields)
{
    // The values are given by position, so reordering the result's members changes what they mean
    // here. Each text is distinct, so a swapped field shows up below; the word list at the end has
    // no check.
    WhisperTranscriptionResult result { "out", "orig", QString("trans"), QString("en"), QString("pre"),
        QList<AgreementWord> { { "w", 0.5f } } };
    const FinalizedTranscription finalized = FinalizedTranscription::fromResult(result);
    EXPECT_EQ(finalized.outputText, "out");
    EXPECT_EQ(finalized.originalText, "orig");
    EXPECT_EQ(finalized.translatedText, "trans");
    EXPECT_EQ(finalized.detectedLanguage, "en");
    EXPECT_EQ(finalized.preStreamText, "pre");
}
