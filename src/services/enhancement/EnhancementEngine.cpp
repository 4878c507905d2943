/*
 * Turns a transcript into a rewrite by one model and keeps the list of models on offer. A caller
 * can first match trigger words to get a cleaned transcript and an override prompt, then await the
 * rewrite, which runs through the back end, the sanitiser on a worker queue, and checks for an
 * empty or overlong result. Both outcomes are traced and clear the busy flag from the event loop.
 * The work is made of coroutines, so the engine can be destroyed while one is suspended; each
 * checks for that before it touches members again.
 */
#include "services/enhancement/EnhancementEngine.h"

#include "core/Clock.h"
#include "core/Identifiers.h"
#include "core/TextMetrics.h"
#include "services/enhancement/EnhancementOutputSanitizer.h"
#include "services/enhancement/EnhancementProvider.h"
#include "services/enhancement/EnhancementRequests.h"
#include "services/settings/AppSettings.h"
#include "services/text/TextPatterns.h"
#include "services/text/TriggerWordRules.h"

#include <QPointer>
#include <QTimer>

namespace {

// The three cloud models whose provider model ids the catalog may drop.
bool isCatalogModel(EnhancementModel model)
{
    return model == EnhancementModel::groqLlama || model == EnhancementModel::gemini25Flash
        || model == EnhancementModel::gemini25FlashLite;
}

// A rough estimate with a floor of one: 0 or 3 characters give 1, 10 give 2.
qsizetype estimatedTokens(qsizetype characters)
{
    return std::max<qsizetype>(1, characters / 4);
}

// Trims the ends the cut leaves behind: white space, then the punctuation that joined the phrase to
// its neighbours, then white space again. Characters inside the text are left as they are.
QString trimAfterCut(const QString& text)
{
    static const QString joiners = QStringLiteral(".,;:!?-\u2013 ");
    QString result = TextMetrics::trimmed(text);
    qsizetype begin = 0;
    qsizetype end = result.size();
    // Spaces are among the joiners, so a mixed run such as ", - send it" is cut to "send it" in
    // one pass. Text made only of joiners ends with begin equal to end and gives an empty string.
    while (begin < end && joiners.contains(result.at(begin)))
        ++begin;
    while (end > begin && joiners.contains(result.at(end - 1)))
        --end;
    return TextMetrics::trimmed(result.mid(begin, end - begin));
}

} // namespace

// The list starts with all models, so a reader before the first refresh does not find it empty.
// The timer is bound to this object and does not fire once it is gone; the dropped task still runs
// to its end.
EnhancementEngine::EnhancementEngine(Dependencies deps, QObject* parent)
    : AIEnhancementEngine(parent)
    , m_deps(std::move(deps))
    , m_availableModels(EnhancementModels::allCases())
{
    // The first list is built once the event loop runs, as the pickers first need it.
    QTimer::singleShot(0, this, [this] { static_cast<void>(refreshAvailableModels()); });
}

EnhancementEngine::~EnhancementEngine()
{
    // A reply handed to the worker is cleaned to its end: a worker stopped before it ran the cleaning
    // would never wake whoever waits for the rewrite, who then learns that it was cancelled.
    m_outputQueue.waitUntilIdle();
}

TriggerWordResult EnhancementEngine::detectTriggerWord(const QString& text) const
{
    return detectTriggerWord(m_deps.triggerWordRules.rules(), text);
}

TriggerWordResult EnhancementEngine::detectTriggerWord(const QList<TriggerWordRule>& rules, const QString& text)
{
    for (const TriggerWordRule& rule : rules) {
        // A blank phrase would match every transcript and send it to the model.
        if (!rule.isEnabled || !TriggerWordRules::hasUsablePhrase(rule))
            continue;
        const auto match = TextPatterns::findWholeWord(text, rule.triggerPhrase, false);
        if (!match)
            continue;
        // List order decides between rules: the first match returns at once, even if a later
        // rule's phrase stands earlier in the text.
        TriggerWordResult result;
        result.matchedRule = rule;
        result.overridePrompt = rule.enhancementPrompt;
        result.shouldForceAI = rule.activateAI;
        if (rule.removeTriggerFromOutput) {
            QString cut = text;
            // With the phrase "hey polish", the text "Hey polish, send it" becomes ", send it"
            // here and "send it" after trimming.
            cut.remove(match->first, match->second);
            result.cleanedTranscript = trimAfterCut(cut);
        } else {
            result.cleanedTranscript = text;
        }
        return result;
    }
    // Without a match the text goes back untouched, and the other fields keep their defaults.
    TriggerWordResult result;
    result.cleanedTranscript = text;
    return result;
}

QCoro::Task<Expected<QString, AIEnhancementEngine::EnhancementError>> EnhancementEngine::enhance(QString text,
    EnhancementModel model, QString apiKey, std::optional<QString> customPrompt, std::optional<QString> vocabulary,
    std::optional<QString> screenContext)
{
    if (TextMetrics::trimmed(text).isEmpty())
        co_return text;
    // Both early returns come before the busy flag is set, so they leave no trace record and do
    // not change the last error.
    if (isCatalogModel(model) && apiKey.isEmpty())
        co_return unexpected(EnhancementError(EnhancementError::Case::noAPIKey));

    // Cleared when the engine is destroyed. It must be tested after each co_await and before any
    // member is used.
    QPointer<EnhancementEngine> self(this);
    setEnhancing(true);
    const QDateTime start = m_deps.clock.now();

    const Expected<QString, EnhancementError> reply
        = co_await callBackEnd(text, model, apiKey, customPrompt, vocabulary, screenContext);
    // This returns directly instead of through fail(), which would write to members of a destroyed
    // engine.
    if (!self)
        co_return unexpected(EnhancementError(EnhancementError::Case::networkError, QStringLiteral("cancelled")));
    if (!reply)
        co_return fail(reply.error(), model, text, start);

    // Read here, before the work is queued, so the worker gets plain copies and does not touch the
    // settings or the engine.
    const bool strip = m_deps.settings.stripEnhancementWrappers();
    const QString sanitized
        = co_await m_outputQueue.run([reply = *reply, strip] { return sanitizeEnhancementOutput(reply, strip); });
    if (!self)
        co_return unexpected(EnhancementError(EnhancementError::Case::networkError, QStringLiteral("cancelled")));
    // A reply can hold text and still end up empty, for example when it is a single reasoning
    // block and stripping is on.
    if (TextMetrics::trimmed(sanitized).isEmpty())
        co_return fail(EnhancementError(EnhancementError::Case::invalidResponse), model, text, start);
    if (isFarLongerThanInput(sanitized, text))
        co_return fail(EnhancementError(EnhancementError::Case::outputTooLong), model, text, start);

    trace(model, text, sanitized, QStringLiteral("success"), start);
    clearEnhancingSoon();
    co_return sanitized;
}

bool EnhancementEngine::isFarLongerThanInput(const QString& rewrite, const QString& input)
{
    // For a 10-unit input the limit is 4 * 10 + 2000 = 2040: a rewrite of 2040 units passes, one
    // of 2041 fails.
    return rewrite.size() > maxRewriteGrowth * input.size() + rewriteLengthAllowance;
}

QCoro::Task<Expected<QString, AIEnhancementEngine::EnhancementError>> EnhancementEngine::callBackEnd(QString text,
    EnhancementModel model, QString apiKey, std::optional<QString> customPrompt, std::optional<QString> vocabulary,
    std::optional<QString> screenContext)
{
    // Turns the plain error of the two local providers into a networkError that keeps its message.
    // It captures nothing, so it can run after the await even if the engine is gone.
    const auto providerReply = [](const Expected<QString>& reply) -> Expected<QString, EnhancementError> {
        if (reply)
            return *reply;
        return unexpected(EnhancementError(EnhancementError::Case::networkError, reply.error().message));
    };
    switch (model) {
    case EnhancementModel::hosted:
        co_return co_await m_deps.requests.requestHostedEnhancement(text, customPrompt, vocabulary, screenContext);
    case EnhancementModel::groqLlama:
        co_return co_await m_deps.requests.requestGroqEnhancement(
            text, model, apiKey, customPrompt, vocabulary, screenContext);
    case EnhancementModel::gemini25Flash:
    case EnhancementModel::gemini25FlashLite:
        co_return co_await m_deps.requests.requestGeminiEnhancement(
            text, model, apiKey, customPrompt, vocabulary, screenContext);
    case EnhancementModel::localOllama: {
        // This provider takes one prompt, so vocabulary and screen context are folded into it.
        const QString prompt = buildSystemPrompt(customPrompt, vocabulary, screenContext);
        co_return providerReply(co_await m_deps.localProvider.polish(text, prompt));
    }
    case EnhancementModel::appleOnDevice: {
        // The on-device model gets its own short instructions unless a real prompt was given;
        // vocabulary and screen context are not passed to it.
        const bool ownPrompt = customPrompt && !TextMetrics::trimmed(*customPrompt).isEmpty();
        const QString instructions = ownPrompt ? *customPrompt : onDeviceInstructions();
        co_return providerReply(co_await m_deps.onDeviceProvider.polish(text, instructions));
    }
    }
    // Reached only if the value matches none of the cases above.
    co_return unexpected(EnhancementError(EnhancementError::Case::invalidResponse));
}

// The common exit for failures after the call has started. The error is stored before the signal,
// so a slot that reads lastError() sees the new one.
Expected<QString, AIEnhancementEngine::EnhancementError> EnhancementEngine::fail(
    const EnhancementError& error, EnhancementModel model, const QString& input, const QDateTime& start)
{
    trace(model, input, QString(), QStringLiteral("error: ") + error.description(), start);
    m_lastError = error;
    emit lastErrorChanged();
    clearEnhancingSoon();
    return unexpected(error);
}

void EnhancementEngine::trace(
    EnhancementModel model, const QString& input, const QString& output, const QString& status, const QDateTime& start)
{
    // The end time is taken here, so the record spans the back-end call and any sanitising.
    if (m_deps.traceGeneration)
        m_deps.traceGeneration(generationRecord(model, input, output, status, start, m_deps.clock.now()));
}

QJsonObject EnhancementEngine::generationRecord(EnhancementModel model, const QString& input, const QString& output,
    const QString& statusMessage, const QDateTime& start, const QDateTime& end)
{
    // The total is estimated from the summed characters, so it can differ from the sum of the
    // parts: 6 and 6 give 1 and 1, but a total of 3.
    const qsizetype inputCharacters = TextMetrics::graphemeCount(input);
    const qsizetype outputCharacters = TextMetrics::graphemeCount(output);
    return QJsonObject {
        { QStringLiteral("name"), QStringLiteral("enhance") },
        { QStringLiteral("model"), EnhancementModels::displayName(model) },
        { QStringLiteral("input"), input },
        { QStringLiteral("output"), output },
        { QStringLiteral("metadata"),
            QJsonObject { { QStringLiteral("provider"), EnhancementModels::providerLabel(model) },
                { QStringLiteral("app"), QStringLiteral("sayloren") } } },
        { QStringLiteral("statusMessage"), statusMessage },
        { QStringLiteral("startTime"), Identifiers::iso8601(start) },
        { QStringLiteral("endTime"), Identifiers::iso8601(end) },
        { QStringLiteral("usage"),
            QJsonObject {
                { QStringLiteral("input"), qint64(estimatedTokens(inputCharacters)) },
                { QStringLiteral("output"), qint64(estimatedTokens(outputCharacters)) },
                { QStringLiteral("total"), qint64(estimatedTokens(inputCharacters + outputCharacters)) },
            } },
    };
}

void EnhancementEngine::setEnhancing(bool value)
{
    if (m_isEnhancing == value)
        return;
    m_isEnhancing = value;
    emit isEnhancingChanged();
}

// The flag stays true until control returns to the event loop, so it is still set when enhance()
// returns its result.
void EnhancementEngine::clearEnhancingSoon()
{
    // Overlapping enhancements share the flag: the first to finish clears it.
    QTimer::singleShot(0, this, [this] { setEnhancing(false); });
}

QCoro::Task<> EnhancementEngine::refreshAvailableModels()
{
    QPointer<EnhancementEngine> self(this);
    // Each refresh takes a new number. If a second one starts while the first is suspended, the
    // first finds 1 against 2 when it resumes and stops without publishing.
    const quint64 generation = ++m_refreshGeneration;
    QList<EnhancementModel> models;
    if (!m_deps.settings.localEnhancementEnabled()) {
        for (EnhancementModel model : EnhancementModels::allCases()) {
            if (model != EnhancementModel::localOllama)
                models.append(model);
        }
        // There is no await on this path, so no number check is needed; the increment above still
        // retires an older refresh that is waiting.
        publishModels(models);
        co_return;
    }

    // The tool is looked for before the catalog is asked, so the settings see where it is.
    if (m_deps.resolveLocalTool) {
        co_await m_deps.resolveLocalTool();
        if (!self || generation != m_refreshGeneration)
            co_return;
    }
    QSet<QString> ids;
    if (m_deps.availableModelIDs) {
        // The keys are read after the tool search, so a key changed during that wait is the one
        // used.
        ids = co_await m_deps.availableModelIDs(m_deps.settings.groqAPIKey(), m_deps.settings.geminiAPIKey());
        if (!self || generation != m_refreshGeneration)
            co_return;
    } else {
        // With no catalog to ask, the built-in ids stand in for its answer, so the filter below
        // keeps these models.
        for (EnhancementModel model : EnhancementModels::allCases()) {
            if (isCatalogModel(model))
                ids.insert(EnhancementModels::rawValue(model));
        }
    }
    for (EnhancementModel model : EnhancementModels::allCases()) {
        // Only the cloud models depend on the ids. An empty answer drops all three and leaves the
        // others.
        if (!isCatalogModel(model) || ids.contains(EnhancementModels::rawValue(model)))
            models.append(model);
    }
    publishModels(models);
}

void EnhancementEngine::publishModels(QList<EnhancementModel> models)
{
    // Stored before the signal, so slots read the new list; the signal is sent even when the list
    // is unchanged.
    m_availableModels = std::move(models);
    emit availableEnhancementModelsChanged();
}
