#pragma once

#include "services/enhancement/AIEnhancementEngine.h"
#include "support/fakes/CallRecorder.h"
#include "support/fakes/Gate.h"

class FakeEnhancementEngine : public AIEnhancementEngine, public CallRecorder
{
public:
    // Absent: the text comes back unchanged.
    std::optional<Expected<QString, EnhancementError>> scriptedResult;
    // Absent: no rule matches and the text comes back unchanged.
    std::optional<TriggerWordResult> scriptedTrigger;
    // Closed: enhance() answers only when the test opens it.
    Gate answer;
    // What the pickers are offered now.
    QList<EnhancementModel> models = EnhancementModels::allCases();
    // What the next refresh publishes; absent: it publishes the list unchanged.
    std::optional<QList<EnhancementModel>> modelsAfterRefresh;
    // Closed: a refresh publishes only when the test opens it.
    Gate refreshed;

    TriggerWordResult detectTriggerWord(const QString& text) const override
    {
        record(QStringLiteral("AIEnhancementEngine.detectTriggerWord(%1)").arg(text));
        if (scriptedTrigger)
            return *scriptedTrigger;
        TriggerWordResult result;
        result.cleanedTranscript = text;
        return result;
    }

    QCoro::Task<Expected<QString, EnhancementError>> enhance(QString text, EnhancementModel model, QString apiKey,
        std::optional<QString> customPrompt, std::optional<QString> vocabulary,
        std::optional<QString> screenContext) override
    {
        record(QStringLiteral("AIEnhancementEngine.enhance(%1, %2, key=%3, prompt=%4, vocabulary=%5, context=%6)")
                   .arg(text, EnhancementModels::rawValue(model), apiKey.isEmpty() ? "none" : "given",
                       customPrompt.value_or(QStringLiteral("none")), vocabulary.value_or(QStringLiteral("none")),
                       screenContext.value_or(QStringLiteral("none"))));
        co_await answer.pass();
        if (scriptedResult)
            co_return decltype(scriptedResult)::value_type(*scriptedResult); // a copy: QCoro moves lvalues
        co_return text;
    }

    QList<EnhancementModel> availableEnhancementModels() const override { return models; }

    QCoro::Task<> refreshAvailableModels() override
    {
        record(QStringLiteral("AIEnhancementEngine.refreshAvailableModels()"));
        co_await refreshed.pass();
        if (modelsAfterRefresh)
            models = *modelsAfterRefresh;
        emit availableEnhancementModelsChanged();
    }
};
