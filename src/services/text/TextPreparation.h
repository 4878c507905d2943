#pragma once

#include <QJsonArray>
#include <QString>
#include <optional>

class UserDefaults;

// The user's text replacements: the last step of the transcript chain, which runs them once on each
// text right before it is inserted.
namespace TextPreparation {

// The user's text replacements, as the "NSUserDictionaryReplacementItems" list of dictionaries with
// "replace" (the shortcut) and "with" (the phrase).
inline const QString replacementItemsKey = QStringLiteral("NSUserDictionaryReplacementItems");

// The replacement list stored in `defaults`; absent when the key is missing or is not a list of
// dictionaries.
std::optional<QJsonArray> systemTextReplacements(const UserDefaults& defaults);
QString applySystemTextReplacements(const QString& text, const UserDefaults& defaults);

// Applies each usable entry in order, each to the output of the one before: the shortcut as a whole
// word in any case, the phrase inserted as it is written.
QString applyTextReplacements(const QString& text, const QJsonArray& replacements);

} // namespace TextPreparation
