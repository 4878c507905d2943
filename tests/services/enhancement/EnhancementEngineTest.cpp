#include "services/enhancement/EnhancementEngine.h"

#include "platform/UserDefaults.h"
#include "services/enhancement/EnhancementProvider.h"
#include "services/enhancement/EnhancementRequests.h"
#include "services/settings/AppSettings.h"
#include "services/text/TriggerWordRules.h"
#include "support/Await.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/SignalCounter.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/Gate.h"
#include "support/fakes/RecordingKeychainStore.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <gtest/gtest.h>
#include <optional>

namespace {

using Error = AIEnhancementEngine::EnhancementError;

// The on-device model and the local tool do not exist on this machine; this one answers as told and
// remembers the instructions it was given.
class ScriptedProvider : public EnhancementProvider
{
public:
    Expected<QString> answer = QStringLiteral("Polished.");
    QStringList prompts;

    QCoro::Task<Expected<QString>> polish(QString, QString prompt) override
    {
        prompts.append(prompt);
        co_return Expected<QString>(answer);
    }
};

LocalHttpServer::Response json(int status, const QJsonObject& body)
{
    return { status, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json", {} };
}

LocalHttpServer::Response groqReply(const QString& content)
{
    return json(200,
        QJsonObject { { "choices",
            QJsonArray { QJsonObject { { "message", QJsonObject { { "role", "assistant" }, { "content", content } } },
                { "finish_reason", "stop" } } } } });
}

const QString kEngineHostedPath = QStringLiteral("/.netlify/functions/enhance");
const QString kEngineGroqPath = QStringLiteral("/openai/v1/chat/completions");

class EnhancementEngineTest : public testing::Test
{
protected:
    EnhancementEngine& engine(EnhancementEngine::Dependencies adjust(EnhancementEngine::Dependencies) = nullptr)
    {
        EnhancementRequests::Options options;
        options.hostedBaseURL = server.url(QString());
        options.groqBaseURL = server.url(QString());
        options.geminiBaseURL = server.url(QString());
        options.userID = QStringLiteral("user");
        requests = std::make_unique<EnhancementRequests>(network, options);
        const EnhancementEngine::Dependencies deps { settings, rules, *requests, env.clock(), local, onDevice, {}, {},
            [this](const QJsonObject& record) { traces.append(record); } };
        made = std::make_unique<EnhancementEngine>(adjust ? adjust(deps) : deps);
        return *made;
    }

    // The text, or the error's description in angle brackets.
    static QString textOf(const Expected<QString, Error>& result)
    {
        return result ? *result : QStringLiteral("<") + result.error().description() + QStringLiteral(">");
    }

    Expected<QString, Error> enhance(EnhancementModel model, const QString& text, const QString& key = {},
        std::optional<QString> prompt = std::nullopt)
    {
        return await(made->enhance(text, model, key, prompt, std::nullopt, std::nullopt));
    }

    TestEnvironment env;
    UserDefaults defaults { env.path("config/preferences.json"), env.clock() };
    RecordingKeychainStore keychain;
    AppSettings settings { defaults, keychain, env.clock() };
    TriggerWordRules rules { defaults };
    QNetworkAccessManager network;
    LocalHttpServer server;
    ScriptedProvider local;
    ScriptedProvider onDevice;
    QList<QJsonObject> traces;
    std::unique_ptr<EnhancementRequests> requests;
    std::unique_ptr<EnhancementEngine> made;
};

TEST_F(EnhancementEngineTest, ABlankTextComesBackUnchangedWithoutARequestOrATrace)
{
    engine();
    SignalCounter enhancing(made.get(), &EnhancementEngine::isEnhancingChanged);
    for (EnhancementModel model : EnhancementModels::allCases()) {
        const auto result = enhance(model, QStringLiteral(" \n\t "), QString());
        ASSERT_TRUE(result) << EnhancementModels::rawValue(model).toStdString();
        EXPECT_EQ(*result, QStringLiteral(" \n\t "));
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(traces.isEmpty());
    EXPECT_TRUE(local.prompts.isEmpty());
    EXPECT_EQ(enhancing.count(), 0);
}

TEST_F(EnhancementEngineTest, TheKeyedModelsNeedAKeyTheOthersDoNot)
{
    engine();
    SignalCounter enhancing(made.get(), &EnhancementEngine::isEnhancingChanged);
    for (EnhancementModel model :
        { EnhancementModel::groqLlama, EnhancementModel::gemini25Flash, EnhancementModel::gemini25FlashLite }) {
        const auto result = enhance(model, QStringLiteral("hello there"));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), Error::Case::noAPIKey);
    }
    EXPECT_EQ(enhancing.count(), 0);
    EXPECT_FALSE(made->lastError());
    EXPECT_TRUE(server.requests().isEmpty());

    server.setResponse(kEngineHostedPath, json(200, { { "enhanced", "Hello there." } }));
    EXPECT_EQ(textOf(enhance(EnhancementModel::hosted, QStringLiteral("hello there"))), QStringLiteral("Hello there."));
    EXPECT_EQ(
        textOf(enhance(EnhancementModel::localOllama, QStringLiteral("hello there"))), QStringLiteral("Polished."));
    EXPECT_EQ(
        textOf(enhance(EnhancementModel::appleOnDevice, QStringLiteral("hello there"))), QStringLiteral("Polished."));
}

TEST_F(EnhancementEngineTest, ASuccessIsSanitisedTracedAndClearsTheBusyFlagAfterwards)
{
    engine();
    env.clock().setNow(QDateTime(QDate(2026, 3, 1), QTime(9, 0, 0), Qt::UTC));
    server.setResponse(kEngineGroqPath, groqReply(QStringLiteral("Here is the polished text: \"Hello there.\"")));
    SignalCounter enhancing(made.get(), &EnhancementEngine::isEnhancingChanged);

    auto task = made->enhance(QStringLiteral("hello there"), EnhancementModel::groqLlama, QStringLiteral("gsk"),
        std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(made->isEnhancing());
    const auto result = await(std::move(task));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, QStringLiteral("Hello there."));
    // Cleared by a separate step, so a caller that resumes sees the flag fall right after.
    QCoreApplication::processEvents();
    EXPECT_FALSE(made->isEnhancing());
    EXPECT_EQ(enhancing.count(), 2);

    ASSERT_EQ(traces.size(), 1);
    const QJsonObject record = traces.first();
    EXPECT_EQ(record.value("name").toString(), QStringLiteral("enhance"));
    EXPECT_EQ(record.value("model").toString(), QStringLiteral("Fast · Free (your key) — Groq Llama 70B"));
    EXPECT_EQ(record.value("input").toString(), QStringLiteral("hello there"));
    EXPECT_EQ(record.value("output").toString(), QStringLiteral("Hello there."));
    EXPECT_EQ(record.value("statusMessage").toString(), QStringLiteral("success"));
    EXPECT_EQ(record.value("metadata").toObject(), (QJsonObject { { "provider", "Groq" }, { "app", "sayloren" } }));
    EXPECT_EQ(record.value("startTime").toString(), QStringLiteral("2026-03-01T09:00:00Z"));
}

TEST_F(EnhancementEngineTest, FailuresAreKeptAsTheLastErrorAndTraced)
{
    engine();
    struct Case
    {
        const char* name;
        EnhancementModel model;
        std::function<void()> arrange;
        Error::Case expected;
        QString descriptionStart;
    };
    const Case cases[] = {
        { "a reply that sanitises to nothing", EnhancementModel::groqLlama,
            [&] { server.setResponse(kEngineGroqPath, groqReply(QStringLiteral("\"  \""))); },
            Error::Case::invalidResponse, QStringLiteral("Invalid response from AI service.") },
        { "the service's own message", EnhancementModel::hosted,
            [&] {
                server.setResponse(kEngineHostedPath, json(500, { { "error", "quota" } }));
            },
            Error::Case::apiError, QStringLiteral("AI API error: quota") },
        { "a local tool that fails", EnhancementModel::localOllama,
            [&] { local.answer = unexpected(::Error(QStringLiteral("Ollama failed: no model"))); },
            Error::Case::networkError, QStringLiteral("Network error: Ollama failed: no model") },
        { "a server that is not there", EnhancementModel::hosted,
            [&] {
                EnhancementRequests::Options options;
                options.hostedBaseURL = LocalHttpServer::unreachableUrl(QString());
                requests = std::make_unique<EnhancementRequests>(network, options);
                made = std::make_unique<EnhancementEngine>(
                    EnhancementEngine::Dependencies { settings, rules, *requests, env.clock(), local, onDevice, {}, {},
                        [this](const QJsonObject& record) { traces.append(record); } });
            },
            Error::Case::networkError, QStringLiteral("Network error: ") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        traces.clear();
        c.arrange();
        const auto result = enhance(c.model, QStringLiteral("hello there"), QStringLiteral("key"));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), c.expected);
        EXPECT_TRUE(result.error().description().startsWith(c.descriptionStart))
            << result.error().description().toStdString();
        EXPECT_EQ(made->lastError(), result.error());
        ASSERT_EQ(traces.size(), 1);
        EXPECT_EQ(
            traces.first().value("statusMessage").toString(), QStringLiteral("error: ") + result.error().description());
        EXPECT_EQ(traces.first().value("output").toString(), QString());
        QCoreApplication::processEvents();
        EXPECT_FALSE(made->isEnhancing());
    }
}

TEST_F(EnhancementEngineTest, ARewriteFarLongerThanItsTextIsRefused)
{
    engine();
    const QString text = QStringLiteral("send the report today");
    const qsizetype limit
        = EnhancementEngine::maxRewriteGrowth * text.size() + EnhancementEngine::rewriteLengthAllowance;
    struct Case
    {
        const char* name;
        QString reply;
        // Absent: refused.
        std::optional<QString> rewrite;
    };
    const Case cases[] = {
        { "as long as allowed", QStringLiteral("x").repeated(limit), QStringLiteral("x").repeated(limit) },
        { "one more", QStringLiteral("x").repeated(limit + 1), std::nullopt },
        // What counts is what would be typed: the model's reasoning is stripped first.
        { "long reasoning, short answer",
            QStringLiteral("<think>") + QStringLiteral("y").repeated(50'000) + QStringLiteral("</think>Short."),
            QStringLiteral("Short.") },
        { "megabytes of tags", QStringLiteral("<a>").repeated(1 << 20), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        traces.clear();
        local.answer = c.reply;
        const auto result = enhance(EnhancementModel::localOllama, text);
        ASSERT_EQ(traces.size(), 1);
        const QString status = traces.first().value("statusMessage").toString();
        if (c.rewrite) {
            EXPECT_EQ(textOf(result), *c.rewrite);
            EXPECT_EQ(status, QStringLiteral("success"));
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), Error::Case::outputTooLong);
        EXPECT_EQ(result.error().description(),
            QStringLiteral("AI output was far longer than the text it was asked to rewrite, so it was not used."));
        EXPECT_EQ(made->lastError(), result.error());
        EXPECT_EQ(status, QStringLiteral("error: ") + result.error().description());
        EXPECT_EQ(traces.first().value("output").toString(), QString());
    }
}

// The reply is cleaned on the engine's worker; an engine that goes meanwhile (the program ending) still
// answers whoever waits, with a cancellation, and its worker's late result touches nothing of it.
TEST_F(EnhancementEngineTest, AnEngineGoneWhileItsReplyIsCleanedAnswersCancelled)
{
    engine();
    // Megabytes of tags: long enough to clean that the engine goes before or while the worker runs.
    local.answer = QStringLiteral("<think>") + QStringLiteral("<a>").repeated(1 << 20) + QStringLiteral("</think>ok");
    std::optional<Expected<QString, Error>> outcome;
    const auto wait
        = [](QCoro::Task<Expected<QString, Error>> task,
              std::optional<Expected<QString, Error>>& into) -> QCoro::Task<> { into = co_await std::move(task); };
    QCoro::Task<> waiting = wait(
        made->enhance(QStringLiteral("send it"), EnhancementModel::localOllama, {}, {}, std::nullopt, std::nullopt),
        outcome);
    made.reset();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error().description(), QStringLiteral("Network error: cancelled"));
    EXPECT_TRUE(traces.isEmpty());
}

TEST_F(EnhancementEngineTest, TheOnDeviceModelGetsItsOwnInstructionsUnlessAPromptIsGiven)
{
    engine();
    enhance(EnhancementModel::appleOnDevice, QStringLiteral("hello"), {}, QStringLiteral("  \n"));
    enhance(EnhancementModel::appleOnDevice, QStringLiteral("hello"), {}, QStringLiteral(" Be brief. "));
    enhance(EnhancementModel::appleOnDevice, QStringLiteral("hello"));
    EXPECT_EQ(onDevice.prompts,
        (QStringList { AIEnhancementEngine::onDeviceInstructions(), QStringLiteral(" Be brief. "),
            AIEnhancementEngine::onDeviceInstructions() }));

    // The local tool is given the whole system prompt with the pieces it was passed.
    await(made->enhance(QStringLiteral("hello"), EnhancementModel::localOllama, {}, QStringLiteral("Formal."),
        QStringLiteral("Anaïs"), QStringLiteral("app: Mail")));
    EXPECT_EQ(local.prompts,
        (QStringList { AIEnhancementEngine::buildSystemPrompt(
            QStringLiteral("Formal."), QStringLiteral("Anaïs"), QStringLiteral("app: Mail")) }));
}

TEST_F(EnhancementEngineTest, TheOfferedModelsFollowLocalEnhancementAndTheCatalog)
{
    const QList<EnhancementModel> all = EnhancementModels::allCases();
    QList<EnhancementModel> withoutLocal = all;
    withoutLocal.removeAll(EnhancementModel::localOllama);
    QList<EnhancementModel> withoutLite = all;
    withoutLite.removeAll(EnhancementModel::gemini25FlashLite);

    QSet<QString> catalog { "llama-3.3-70b-versatile", "gemini-2.5-flash" };
    settings.setLocalEnhancementEnabled(false);
    engine([](EnhancementEngine::Dependencies deps) {
        deps.availableModelIDs = nullptr;
        return deps;
    });
    EXPECT_EQ(made->availableEnhancementModels(), all);
    QCoreApplication::processEvents();
    EXPECT_EQ(made->availableEnhancementModels(), withoutLocal);

    settings.setLocalEnhancementEnabled(true);
    await(made->refreshAvailableModels());
    EXPECT_EQ(made->availableEnhancementModels(), all);

    QStringList keysAsked;
    made = std::make_unique<EnhancementEngine>(
        EnhancementEngine::Dependencies { settings, rules, *requests, env.clock(), local, onDevice,
            [&]() -> QCoro::Task<> {
                keysAsked << "resolve";
                co_return;
            },
            [&](QString groq, QString gemini) -> QCoro::Task<QSet<QString>> {
                keysAsked << groq << gemini;
                co_return QSet<QString>(catalog);
            },
            {} });
    settings.setGroqAPIKey(QStringLiteral("gsk"));
    await(made->refreshAvailableModels());
    EXPECT_EQ(made->availableEnhancementModels(), withoutLite);
    // The local tool is looked for before the catalog is asked.
    EXPECT_EQ(keysAsked, (QStringList { "resolve", "gsk", "" }));
}

TEST_F(EnhancementEngineTest, ARefreshOvertakenByANewerOnePublishesNothing)
{
    Gate search;
    search.closed = true;
    settings.setLocalEnhancementEnabled(false);
    engine();
    made = std::make_unique<EnhancementEngine>(EnhancementEngine::Dependencies {
        settings, rules, *requests, env.clock(), local, onDevice, [&search] { return search.pass(); }, {}, {} });
    QCoreApplication::processEvents();

    // On while the tool is looked for, then off again: the list stays without the local model.
    settings.setLocalEnhancementEnabled(true);
    QCoro::Task<> slow = made->refreshAvailableModels();
    settings.setLocalEnhancementEnabled(false);
    await(made->refreshAvailableModels());
    search.open();
    await(std::move(slow));
    EXPECT_FALSE(made->availableEnhancementModels().contains(EnhancementModel::localOllama));
}

TEST(EnhancementGenerationRecord, EstimatesTokensFromPerceivedCharacters)
{
    struct Case
    {
        QString input;
        QString output;
        qint64 inputTokens, outputTokens, totalTokens;
    };
    const Case cases[] = {
        { "abc", "", 1, 1, 1 },
        { "abcdefghij", "abcdefgh", 2, 2, 4 },
        // An accent written as a combining mark is one character to the reader.
        { QStringLiteral("e\u0301e\u0301e\u0301e\u0301"), "abcd", 1, 1, 2 },
    };
    const QDateTime start(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    for (const Case& c : cases) {
        const QJsonObject record = EnhancementEngine::generationRecord(
            EnhancementModel::hosted, c.input, c.output, "success", start, start.addSecs(2));
        const QJsonObject usage = record.value("usage").toObject();
        EXPECT_EQ(usage.value("input").toInteger(), c.inputTokens) << c.input.toStdString();
        EXPECT_EQ(usage.value("output").toInteger(), c.outputTokens);
        EXPECT_EQ(usage.value("total").toInteger(), c.totalTokens);
        EXPECT_EQ(record.value("endTime").toString(), QStringLiteral("2026-01-02T03:04:07Z"));
    }
}

TEST(TriggerWordDetection, MatchesWholePhrasesAndCutsThemOut)
{
    const QList<TriggerWordRule> builtIn = TriggerWordRules::defaultRules();
    struct Case
    {
        QString transcript;
        std::optional<QString> phrase; // the rule that should win
        QString cleaned;
    };
    const Case cases[] = {
        { "Please summarize this", "summarize", "Please  this" },
        { "Summarize: the meeting went well.", "summarize", "the meeting went well" },
        { "Fix this.", "fix this", "" },
        { "FIX THIS please", "fix this", "please" },
        // The earlier rule wins wherever its phrase stands.
        { "summarize it and fix this", "fix this", "summarize it and" },
        // A phrase inside a longer word is not the phrase.
        { "I summarized the notes", std::nullopt, "I summarized the notes" },
        { "No trigger here.", std::nullopt, "No trigger here." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transcript.toStdString());
        const TriggerWordResult result = EnhancementEngine::detectTriggerWord(builtIn, c.transcript);
        EXPECT_EQ(result.cleanedTranscript, c.cleaned);
        ASSERT_EQ(result.matchedRule.has_value(), c.phrase.has_value());
        if (!c.phrase) {
            EXPECT_FALSE(result.overridePrompt);
            EXPECT_FALSE(result.shouldForceAI);
            continue;
        }
        EXPECT_EQ(result.matchedRule->triggerPhrase, *c.phrase);
        EXPECT_EQ(result.overridePrompt, result.matchedRule->enhancementPrompt);
        EXPECT_TRUE(result.shouldForceAI);
    }
}

TEST(TriggerWordDetection, AVowelSignOrAccentMarkContinuesTheWord)
{
    const auto rule = [](const QString& phrase) {
        return TriggerWordRule { QUuid::createUuid(), phrase, QStringLiteral("Prompt"), true, true, true };
    };
    struct Case
    {
        QString phrase;
        QString transcript;
        bool matches;
        QString cleaned;
    };
    const Case cases[] = {
        // "करो" is one word: its last letter carries the vowel sign O (U+094B), a combining mark.
        { QStringLiteral("कर"), QStringLiteral("आप करो अब"), false, QStringLiteral("आप करो अब") },
        { QStringLiteral("कर"), QStringLiteral("अब कर दो"), true, QStringLiteral("अब  दो") },
        // An accent written as a combining mark belongs to the letter before it.
        { QStringLiteral("cafe"), QStringLiteral("a cafe\u0301 b"), false, QStringLiteral("a cafe\u0301 b") },
        // Chinese sets no spaces: the word segmentation finds the phrase's ends.
        { QStringLiteral("总结"), QStringLiteral("帮我总结一下"), true, QStringLiteral("帮我一下") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transcript.toStdString());
        const TriggerWordResult result = EnhancementEngine::detectTriggerWord({ rule(c.phrase) }, c.transcript);
        EXPECT_EQ(result.matchedRule.has_value(), c.matches);
        EXPECT_EQ(result.cleanedTranscript, c.cleaned);
    }
}

TEST(TriggerWordDetection, SkipsDisabledAndBlankRulesAndCanKeepThePhrase)
{
    const auto rule = [](QString phrase, bool enabled, bool remove) {
        return TriggerWordRule { QUuid::createUuid(), phrase, QStringLiteral("Prompt for ") + phrase, enabled, remove,
            true };
    };
    // A blank phrase would otherwise send every dictation to the model.
    const QList<TriggerWordRule> rules { rule(QString(), true, true), rule(QStringLiteral("  "), true, true),
        rule(QStringLiteral("make it formal"), false, true), rule(QStringLiteral("c++ note"), true, false) };

    const TriggerWordResult none = EnhancementEngine::detectTriggerWord(rules, QStringLiteral("make it formal now"));
    EXPECT_FALSE(none.matchedRule);
    EXPECT_EQ(none.cleanedTranscript, QStringLiteral("make it formal now"));

    const TriggerWordResult kept = EnhancementEngine::detectTriggerWord(rules, QStringLiteral(" A C++ note. "));
    ASSERT_TRUE(kept.matchedRule);
    EXPECT_EQ(kept.matchedRule->triggerPhrase, QStringLiteral("c++ note"));
    EXPECT_EQ(kept.cleanedTranscript, QStringLiteral(" A C++ note. "));
    EXPECT_EQ(kept.overridePrompt, QStringLiteral("Prompt for c++ note"));
}

} // namespace
