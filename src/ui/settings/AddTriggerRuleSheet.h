#pragma once

#include "ui/settings/AIAutomationSettingsModel.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The sheet in which the user writes a new trigger-word rule: its phrase, its prompt and its two
// flags. It starts from the fields the tab kept and hands them back when it closes, whichever way,
// so a cancelled rule is still there the next time. Adding is the tab's work.
class AddTriggerRuleSheet : public QDialog
{
    Q_OBJECT
public:
    explicit AddTriggerRuleSheet(const AIAutomationSettingsModel::RuleDraft& draft, QWidget* parent = nullptr);

    AIAutomationSettingsModel::RuleDraft draft() const;

    QLineEdit* phraseField() const { return m_phrase; }
    QPlainTextEdit* promptEditor() const { return m_prompt; }
    QCheckBox* removeTriggerToggle() const { return m_removeTrigger; }
    QCheckBox* forceAIToggle() const { return m_forceAI; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* addButton() const { return m_add; }

private:
    void showAddButton();

    QLineEdit* m_phrase = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
    QCheckBox* m_removeTrigger = nullptr;
    QCheckBox* m_forceAI = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_add = nullptr;
};
