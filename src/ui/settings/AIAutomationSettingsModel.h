#pragma once

#include "core/EnhancementModel.h"
#include "services/text/TriggerWords.h"

#include <QList>
#include <QString>
#include <optional>

// What the Automation tab shows for its state: the options of the enhancement model picker, the note
// under it for the chosen model, the texts of the trigger-word rules and when the add-rule sheet
// may add.
namespace AIAutomationSettingsModel {

struct PickerOption
{
    QString rawValue;
    QString title;
    // Shown but not selectable: the local model while its tool was not found.
    bool enabled = true;

    bool operator==(const PickerOption&) const = default;
};
// One option per offered model, in the list's order.
QList<PickerOption> pickerOptions(const QList<EnhancementModel>& offered, bool localToolFound);
// The option that shows `selectedRawValue`; -1 when none does, so the picker shows no choice.
int selectedIndex(const QList<PickerOption>& options, const QString& selectedRawValue);

struct NoteLine
{
    QString symbol;
    QString text;
    // Orange: a prerequisite is missing. Otherwise the secondary colour.
    bool warning = false;

    bool operator==(const NoteLine&) const = default;
};

// What the note needs to know beyond the chosen model.
struct NoteInputs
{
    // The stored key of the chosen model's provider; empty when there is none.
    QString providerKey;
    bool localToolFound = false;
    // Why the system's language model cannot be used now; absent when it can.
    std::optional<QString> onDeviceUnavailability;
};
// The lines of the note under the picker; none for a stored value that is no model's.
QList<NoteLine> modelNote(const QString& selectedRawValue, const NoteInputs& inputs);
// The local model's note ends with the field of the model the tool runs.
bool showsLocalModelField(const QString& selectedRawValue);

// The rule's phrase as its row shows it, between straight double quotes.
QString ruleTitle(const TriggerWordRule& rule);
QString emptyRulesText();

// The sheet's fields, kept by the tab between openings of the sheet.
struct RuleDraft
{
    QString phrase;
    QString prompt;
    bool removeTrigger = true;
    bool forceAI = true;
};
// Enabled as soon as both texts hold a character, white space included; what Add then keeps is
// decided on the trimmed texts.
bool canAddRule(const RuleDraft& draft);

} // namespace AIAutomationSettingsModel
