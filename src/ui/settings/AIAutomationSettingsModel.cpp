/*
 * Works out what the Automation tab shows purely from the values passed in; nothing here keeps
 * state or reads a setting. The chosen model arrives as its stored raw string and is turned into a
 * model first, so an unknown string leads to no note and no local model field.
 */
#include "ui/settings/AIAutomationSettingsModel.h"

namespace AIAutomationSettingsModel {

QList<PickerOption> pickerOptions(const QList<EnhancementModel>& offered, bool localToolFound)
{
    QList<PickerOption> options;
    // The tool's presence matters to the local model alone; the other models are enabled in any
    // case.
    for (EnhancementModel model : offered)
        options.append({ EnhancementModels::rawValue(model), EnhancementModels::displayName(model),
            model != EnhancementModel::localOllama || localToolFound });
    return options;
}

int selectedIndex(const QList<PickerOption>& options, const QString& selectedRawValue)
{
    // The first match wins if a value is listed twice.
    for (int i = 0; i < options.size(); ++i)
        if (options.at(i).rawValue == selectedRawValue)
            return i;
    return -1;
}

QList<NoteLine> modelNote(const QString& selectedRawValue, const NoteInputs& inputs)
{
    const std::optional<EnhancementModel> model = EnhancementModels::fromRawValue(selectedRawValue);
    if (!model)
        return {};
    // There is no default case: a model without a case of its own falls through to the empty list
    // at the end. The view has two line widgets for the note, so a case that returns more lines
    // needs more widgets there.
    switch (*model) {
    case EnhancementModel::hosted:
        return { { QStringLiteral("sparkles"),
            QStringLiteral("Free — no key needed. Includes a daily fair-use allowance."), false } };
    case EnhancementModel::groqLlama:
    case EnhancementModel::gemini25Flash:
    case EnhancementModel::gemini25FlashLite: {
        const QString provider = EnhancementModels::providerLabel(*model);
        // The provider's label fills both texts. With a stored key the note is this one line;
        // without one, the warning below joins it as a second.
        QList<NoteLine> lines { { QStringLiteral("key"),
            QStringLiteral("Uses your own %1 API key (Settings › AI Models).").arg(provider), false } };
        if (inputs.providerKey.isEmpty())
            lines.append({ QStringLiteral("exclamationmark.triangle"),
                QStringLiteral("No %1 key found — add one in Settings › AI Models, or choose Sayloren Hosted.")
                    .arg(provider),
                true });
        return lines;
    }
    case EnhancementModel::localOllama:
        if (inputs.localToolFound)
            return { { QStringLiteral("checkmark.circle"), QStringLiteral("Local Ollama detected — no network used."),
                false } };
        return { { QStringLiteral("arrow.down.circle"),
            QStringLiteral("Ollama not found — install Ollama to enable local enhancement."), true } };
    case EnhancementModel::appleOnDevice: {
        QList<NoteLine> lines { { QStringLiteral("lock.shield"),
            QStringLiteral(
                "Runs on this computer with the system's language model — no network, nothing to download, no key."),
            false } };
        // The reason is shown word for word, as a warning after the general line.
        if (inputs.onDeviceUnavailability)
            lines.append({ QStringLiteral("exclamationmark.triangle"), *inputs.onDeviceUnavailability, true });
        return lines;
    }
    }
    return {};
}

bool showsLocalModelField(const QString& selectedRawValue)
{
    // An empty optional never equals a model, so an unknown stored value gives false without a
    // test of its own.
    return EnhancementModels::fromRawValue(selectedRawValue) == EnhancementModel::localOllama;
}

QString ruleTitle(const TriggerWordRule& rule)
{
    // The phrase goes in unchanged, so quotes inside it are not escaped.
    return QLatin1Char('"') + rule.triggerPhrase + QLatin1Char('"');
}

QString emptyRulesText()
{
    return QStringLiteral("No rules configured. Click Add Rule to create one.");
}

bool canAddRule(const RuleDraft& draft)
{
    // The draft's two switches play no part in this.
    return !draft.phrase.isEmpty() && !draft.prompt.isEmpty();
}

} // namespace AIAutomationSettingsModel
