#pragma once

#include "ui/settings/AIAutomationSettingsModel.h"
#include "ui/settings/AddTriggerRuleSheet.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class AIEnhancementEngine;
class AppSettings;
class CustomEndpointSettingsSection;
class LocalCLIEnhancementProvider;
class OnDeviceRefinementProvider;
class PowerModeManager;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class SymbolTextLine;
class TriggerWordRules;

// The Automation tab: whether and how transcripts are rewritten by a language model, the custom
// endpoint, the two power-mode switches and the trigger-word rules. Every control shows its owner's
// current value, writes it there at once and follows changes made elsewhere; only the add-rule
// sheet's fields are the tab's own, kept while the tab lives.
class AIAutomationSettingsView : public QWidget
{
    Q_OBJECT
public:
    struct Services
    {
        AppSettings& settings;
        AIEnhancementEngine& engine;
        // Whether the local model tool was found, as the engine's last refresh left it.
        const LocalCLIEnhancementProvider& localProvider;
        const OnDeviceRefinementProvider& onDeviceProvider;
        TriggerWordRules& triggerWordRules;
        PowerModeManager& powerModes;
        // For the endpoint's connection test; outlives the tab.
        QNetworkAccessManager& network;
    };

    explicit AIAutomationSettingsView(Services services, QWidget* parent = nullptr);
    ~AIAutomationSettingsView() override;

    QCheckBox* enhancementToggle() const { return m_aiEnabled; }
    QCheckBox* localEnhancementToggle() const { return m_localEnabled; }
    // The picker, the wrapper switch, the note and the custom prompt, shown while enhancement is on.
    QWidget* enhancementDetails() const { return m_details; }
    QComboBox* modelPicker() const { return m_picker; }
    QCheckBox* stripWrappersToggle() const { return m_stripWrappers; }
    // The note's lines as shown, in order.
    QList<SymbolTextLine*> noteLines() const;
    QLineEdit* localModelField() const { return m_localModel; }
    QPlainTextEdit* customPromptEditor() const { return m_prompt; }
    CustomEndpointSettingsSection* endpointSection() const { return m_endpoint; }
    QCheckBox* powerModesToggle() const { return m_powerEnabled; }
    QCheckBox* autoSwitchToggle() const { return m_autoSwitch; }
    QPushButton* addRuleButton() const { return m_addRule; }
    QPushButton* resetRulesButton() const { return m_resetRules; }
    QLabel* emptyRulesLabel() const { return m_emptyRules; }
    // The rows' titles in list order.
    QStringList ruleTitles() const;
    QCheckBox* ruleSwitch(const QUuid& id) const;
    QPushButton* deleteRuleButton(const QUuid& id) const;
    // The sheet while it is open.
    AddTriggerRuleSheet* addRuleSheet() const { return m_sheet; }
    AIAutomationSettingsModel::RuleDraft ruleDraft() const { return m_draft; }

    void openAddRuleSheet();

protected:
    void changeEvent(QEvent* event) override;

private:
    void showEnhancement();
    void showPicker();
    void showNote();
    void showPowerModes();
    // `redraw` makes the rows anew even when they show the same rules, as a new theme needs.
    void showRules(bool redraw = false);
    void sheetFinished(int result);

    Services m_services;
    AIAutomationSettingsModel::RuleDraft m_draft;
    QList<AIAutomationSettingsModel::PickerOption> m_options;
    QList<TriggerWordRule> m_shownRules;
    // The rows' switches in the order of `m_shownRules`.
    QList<QPointer<QCheckBox>> m_ruleSwitches;

    QCheckBox* m_aiEnabled = nullptr;
    QCheckBox* m_localEnabled = nullptr;
    QWidget* m_details = nullptr;
    QComboBox* m_picker = nullptr;
    QCheckBox* m_stripWrappers = nullptr;
    QWidget* m_note = nullptr;
    QVBoxLayout* m_noteLayout = nullptr;
    QLineEdit* m_localModel = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
    CustomEndpointSettingsSection* m_endpoint = nullptr;
    QCheckBox* m_powerEnabled = nullptr;
    QCheckBox* m_autoSwitch = nullptr;
    QPushButton* m_addRule = nullptr;
    QWidget* m_rules = nullptr;
    QVBoxLayout* m_rulesLayout = nullptr;
    QLabel* m_emptyRules = nullptr;
    QPushButton* m_resetRules = nullptr;
    QPointer<AddTriggerRuleSheet> m_sheet;
};
