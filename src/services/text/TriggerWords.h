#pragma once

#include <QString>
#include <QUuid>
#include <optional>

// A spoken phrase that picks an enhancement prompt.
struct TriggerWordRule
{
    QUuid id;
    QString triggerPhrase;
    QString enhancementPrompt;
    bool isEnabled = true;
    bool removeTriggerFromOutput = true;
    bool activateAI = false;

    bool operator==(const TriggerWordRule&) const = default;
};

// What trigger matching made of a transcript.
struct TriggerWordResult
{
    std::optional<TriggerWordRule> matchedRule;
    // The text to use from then on (the phrase removed when the rule asks for it).
    QString cleanedTranscript;
    std::optional<QString> overridePrompt;
    // The matched rule turns the language model on.
    bool shouldForceAI = false;
};
