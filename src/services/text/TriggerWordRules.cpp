/*
 * Holds the rules in memory and mirrors them in the defaults as a compact JSON array. Every edit
 * prepares a changed copy of the list and passes it to one private setter, which replaces the
 * list, stores it and signals. Construction accepts a stored list only as a whole; otherwise it
 * sets the stored value aside and writes the built-in rules. The static encoders and decoders
 * define the stored form and must change together.
 */
#include "services/text/TriggerWordRules.h"

#include "core/Identifiers.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

const QList<TriggerWordRule>& TriggerWordRules::defaultRules()
{
    // Built on the first call and shared afterwards, so two resets in one run bring back the same
    // ids, while a later run makes others.
    static const QList<TriggerWordRule> rules = [] {
        const std::pair<const char*, const char*> table[] = {
            { "fix this",
                "Fix the grammar, spelling, and punctuation of the following text. Make it clear and professional. "
                "Output ONLY the corrected text." },
            { "summarize",
                "Summarize the following text into a concise summary with key points. Use bullet points if there are "
                "multiple items. Output ONLY the summary." },
            { "translate to spanish",
                "Translate the following text to Spanish. Output ONLY the Spanish translation, nothing else." },
            { "make it formal",
                "Rewrite the following text in a formal, professional tone suitable for business communication. "
                "Output ONLY the rewritten text." },
            { "make it casual",
                "Rewrite the following text in a casual, friendly tone suitable for messaging friends or colleagues. "
                "Output ONLY the rewritten text." },
        };
        QList<TriggerWordRule> list;
        // Filled by position: enabled, phrase removed from the output, language model switched on.
        // The last differs from the struct's own default of false, and reordering the struct's
        // flags would silently swap their meaning here.
        for (const auto& [phrase, prompt] : table)
            list.append(
                { QUuid::createUuid(), QString::fromUtf8(phrase), QString::fromUtf8(prompt), true, true, true });
        return list;
    }();
    return rules;
}

// decodeRule demands each of these keys with this type. The id must also come out as 36
// characters, or the list will not load again.
QJsonObject TriggerWordRules::encodeRule(const TriggerWordRule& rule)
{
    return QJsonObject {
        { QStringLiteral("id"), Identifiers::uuidString(rule.id) },
        { QStringLiteral("triggerPhrase"), rule.triggerPhrase },
        { QStringLiteral("enhancementPrompt"), rule.enhancementPrompt },
        { QStringLiteral("isEnabled"), rule.isEnabled },
        { QStringLiteral("removeTriggerFromOutput"), rule.removeTriggerFromOutput },
        { QStringLiteral("activateAI"), rule.activateAI },
    };
}

std::optional<TriggerWordRule> TriggerWordRules::decodeRule(const QJsonValue& value)
{
    // A value that is no object gives an empty one here, so the lookups are harmless and the
    // combined test below refuses it.
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue phrase = object.value(QStringLiteral("triggerPhrase"));
    const QJsonValue prompt = object.value(QStringLiteral("enhancementPrompt"));
    const QJsonValue enabled = object.value(QStringLiteral("isEnabled"));
    const QJsonValue remove = object.value(QStringLiteral("removeTriggerFromOutput"));
    const QJsonValue activate = object.value(QStringLiteral("activateAI"));
    if (!value.isObject() || !id.isString() || !phrase.isString() || !prompt.isString() || !enabled.isBool()
        || !remove.isBool() || !activate.isBool())
        return std::nullopt;
    // An unparsable id gives a null QUuid. The length test also refuses the form in braces, which
    // QUuid accepts but which has 38 characters.
    const QUuid uuid = QUuid::fromString(id.toString());
    if (uuid.isNull() || id.toString().size() != 36)
        return std::nullopt;
    return TriggerWordRule { uuid, phrase.toString(), prompt.toString(), enabled.toBool(), remove.toBool(),
        activate.toBool() };
}

QJsonArray TriggerWordRules::encodeRules(const QList<TriggerWordRule>& rules)
{
    QJsonArray array;
    for (const TriggerWordRule& rule : rules)
        array.append(encodeRule(rule));
    return array;
}

// An empty array is a valid list, so a user who deleted every rule does not get the built-in ones
// back at the next start.
std::optional<QList<TriggerWordRule>> TriggerWordRules::decodeRules(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<TriggerWordRule> rules;
    for (const QJsonValue& element : value.toArray()) {
        const auto rule = decodeRule(element);
        if (!rule)
            return std::nullopt;
        rules.append(*rule);
    }
    return rules;
}

// Decoding does not ask this, so a stored rule with a blank phrase still loads; importing does and
// skips it.
bool TriggerWordRules::hasUsablePhrase(const TriggerWordRule& rule)
{
    return !rule.triggerPhrase.trimmed().isEmpty();
}

TriggerWordRules::TriggerWordRules(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    const std::optional<QByteArray> data = m_defaults.data(defaultsKey);
    if (data) {
        const QJsonDocument document = QJsonDocument::fromJson(*data);
        // Bytes that are not JSON give a document that is no array; the null value passed instead
        // makes decodeRules refuse it.
        if (const auto decoded = decodeRules(document.isArray() ? QJsonValue(document.array()) : QJsonValue())) {
            // A list that loads is neither written back nor signalled.
            m_rules = *decoded;
            return;
        }
    }
    // One damaged record, or a value of the wrong kind, must not cost the user the rules they wrote.
    m_defaults.keepAside(defaultsKey);
    // This overwrites the key, so the copy must be kept before it. A first start with nothing
    // stored also comes here and gets the built-in rules.
    setRules(defaultRules());
}

// The signal goes out last, so a listener that reads the rules or the stored value finds the new
// list in both.
void TriggerWordRules::setRules(const QList<TriggerWordRule>& rules)
{
    m_rules = rules;
    m_defaults.setData(defaultsKey, QJsonDocument(encodeRules(m_rules)).toJson(QJsonDocument::Compact));
    emit rulesChanged();
}

bool TriggerWordRules::addRule(
    const QString& phrase, const QString& prompt, bool removeTriggerFromOutput, bool activateAI)
{
    const QString trimmedPhrase = phrase.trimmed();
    const QString trimmedPrompt = prompt.trimmed();
    if (trimmedPhrase.isEmpty() || trimmedPrompt.isEmpty())
        return false;
    // Phrases are not compared with the existing ones, so two rules may share a phrase.
    QList<TriggerWordRule> rules = m_rules;
    rules.append({ QUuid::createUuid(), trimmedPhrase, trimmedPrompt, true, removeTriggerFromOutput, activateAI });
    setRules(rules);
    return true;
}

void TriggerWordRules::updateRule(const TriggerWordRule& rule)
{
    // Stored lists may hold one id twice: only the first rule with it is the one edited.
    const auto found = std::find_if(
        m_rules.cbegin(), m_rules.cend(), [&rule](const TriggerWordRule& existing) { return existing.id == rule.id; });
    // An unknown id changes nothing: no write and no signal.
    if (found == m_rules.cend())
        return;
    QList<TriggerWordRule> rules = m_rules;
    // The position found in m_rules also holds in the copy, which has the same order.
    rules[found - m_rules.cbegin()] = rule;
    setRules(rules);
}

// Takes every rule with this id. The list is stored and signalled even when none had it.
void TriggerWordRules::deleteRule(const QUuid& id)
{
    QList<TriggerWordRule> rules = m_rules;
    rules.removeIf([&id](const TriggerWordRule& rule) { return rule.id == id; });
    setRules(rules);
}

void TriggerWordRules::resetToDefaults()
{
    setRules(defaultRules());
}

// Only ids are kept apart, not phrases: importing the rules already held adds them all again under
// new ids. Of three rules with one blank phrase, two are added and 2 is returned.
int TriggerWordRules::importRules(const QList<TriggerWordRule>& rules)
{
    QList<TriggerWordRule> list = m_rules;
    QSet<QUuid> usedIds;
    for (const TriggerWordRule& rule : m_rules)
        usedIds.insert(rule.id);
    int added = 0;
    // Taken by value because the id may be replaced below.
    for (TriggerWordRule rule : rules) {
        if (!hasUsablePhrase(rule))
            continue;
        // Two rules with one id would make delete take both and an edit overwrite both.
        while (usedIds.contains(rule.id))
            rule.id = QUuid::createUuid();
        // Recording each accepted id also catches two imported rules that share one.
        usedIds.insert(rule.id);
        list.append(rule);
        ++added;
    }
    // An import that adds nothing leaves the stored list alone and sends no signal.
    if (added > 0)
        setRules(list);
    return added;
}
