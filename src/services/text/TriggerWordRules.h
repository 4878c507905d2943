#pragma once

#include "core/SharedInstance.h"
#include "services/text/TriggerWords.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <optional>

class UserDefaults;

// The trigger-word rules the user keeps under "triggerWordRules": the built-in set, their stored
// form and their editing. Matching a transcript against them is the enhancement engine's work.
class TriggerWordRules : public QObject, public SharedInstance<TriggerWordRules>
{
    Q_OBJECT
public:
    static inline const QString defaultsKey = QStringLiteral("triggerWordRules");
    // Where a stored list that no longer decodes is kept before the built-in rules replace it.
    static inline const QString corruptKey = QStringLiteral("triggerWordRules.corrupt");

    // The five built-in rules; their ids are made once per run.
    static const QList<TriggerWordRule>& defaultRules();

    static QJsonObject encodeRule(const TriggerWordRule& rule);
    static std::optional<TriggerWordRule> decodeRule(const QJsonValue& value);
    static QJsonArray encodeRules(const QList<TriggerWordRule>& rules);
    // Nothing when any record lacks a key or has one of the wrong type.
    static std::optional<QList<TriggerWordRule>> decodeRules(const QJsonValue& value);
    // A phrase that is blank after trimming would match every transcript; such a rule never applies.
    static bool hasUsablePhrase(const TriggerWordRule& rule);

    explicit TriggerWordRules(UserDefaults& defaults, QObject* parent = nullptr);

    QList<TriggerWordRule> rules() const { return m_rules; }

    // A rule typed by the user: phrase and prompt trimmed; false (and nothing added) when either is empty.
    bool addRule(const QString& phrase, const QString& prompt, bool removeTriggerFromOutput, bool activateAI);
    void updateRule(const TriggerWordRule& rule);
    void deleteRule(const QUuid& id);
    void resetToDefaults();
    // Rules from a setup file, appended as they come except those without a usable phrase; returns
    // how many were added.
    int importRules(const QList<TriggerWordRule>& rules);

signals:
    void rulesChanged();

private:
    void setRules(const QList<TriggerWordRule>& rules);

    UserDefaults& m_defaults;
    QList<TriggerWordRule> m_rules;
};
