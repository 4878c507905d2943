#include "services/text/TextPreparation.h"

#include "platform/UserDefaults.h"
#include "services/text/TextPatterns.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace TextPreparation {

std::optional<QJsonArray> systemTextReplacements(const UserDefaults& defaults)
{
    const std::optional<QJsonArray> items = defaults.array(replacementItemsKey);
    if (!items)
        return std::nullopt;
    for (const QJsonValue& item : *items) {
        if (!item.isObject())
            return std::nullopt;
    }
    return items;
}

QString applySystemTextReplacements(const QString& text, const UserDefaults& defaults)
{
    const std::optional<QJsonArray> replacements = systemTextReplacements(defaults);
    return replacements ? applyTextReplacements(text, *replacements) : text;
}

QString applyTextReplacements(const QString& text, const QJsonArray& replacements)
{
    QString result = text;
    for (const QJsonValue& item : replacements) {
        const QJsonObject entry = item.toObject();
        const QJsonValue shortcut = entry.value(QStringLiteral("replace"));
        const QJsonValue phrase = entry.value(QStringLiteral("with"));
        if (!shortcut.isString() || !phrase.isString())
            continue;
        // An empty shortcut would match at every word boundary and scatter the phrase through the text.
        if (shortcut.toString().isEmpty())
            continue;
        // \b at both ends, as the desktop's own replacements match; Unicode properties make \b see
        // letters beyond ASCII as word characters.
        const QRegularExpression pattern(
            QStringLiteral("\\b") + QRegularExpression::escape(shortcut.toString()) + QStringLiteral("\\b"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        if (!pattern.isValid())
            continue;
        result = TextPatterns::replaceLiterally(result, pattern, phrase.toString());
    }
    return result;
}

} // namespace TextPreparation
