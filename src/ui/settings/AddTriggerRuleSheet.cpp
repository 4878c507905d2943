/*
 * Fills a window-modal dialog from a draft and reads the draft back from the widgets on demand, so
 * an edit lives nowhere else. Each change of the phrase or the prompt runs canAddRule() on the
 * current draft to enable or disable the Add button, and a click on it tests again before
 * accepting. No rule is stored here: whoever opened the dialog takes draft() and acts on the
 * result.
 */
#include "ui/settings/AddTriggerRuleSheet.h"

#include "ui/common/ViewStyle.h"
#include "ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kSheetWidth = 400;
constexpr int kSheetPromptHeight = 80;
} // namespace

AddTriggerRuleSheet::AddTriggerRuleSheet(const AIAutomationSettingsModel::RuleDraft& draft, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Add Rule"));
    // Blocks input to the parent window and its ancestors, not to unrelated windows of the
    // application.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kSheetWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);

    layout->addWidget(SettingsForm::headline(QStringLiteral("Add Trigger Word Automation Rule"), this));

    m_phrase = new QLineEdit(draft.phrase, this);
    m_phrase->setPlaceholderText(QStringLiteral("Trigger Phrase (e.g. 'fix grammar')"));
    layout->addWidget(m_phrase);

    auto* promptBlock = new QVBoxLayout;
    promptBlock->setSpacing(4);
    auto* promptCaption = new QLabel(QStringLiteral("Prompt Text"), this);
    promptCaption->setFont(ViewStyle::scaledFont(promptCaption->font(), 11));
    m_prompt = new QPlainTextEdit(draft.prompt, this);
    m_prompt->setFixedHeight(kSheetPromptHeight);
    // Tab moves on to the next control instead of typing a tab into the prompt.
    m_prompt->setTabChangesFocus(true);
    // Lines wrap at the editor's width.
    m_prompt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Ties the caption to the editor, which also lets assistive tools name the editor by it.
    promptCaption->setBuddy(m_prompt);
    promptBlock->addWidget(promptCaption);
    promptBlock->addWidget(m_prompt);
    layout->addLayout(promptBlock);

    m_removeTrigger = new QCheckBox(QStringLiteral("Remove trigger phrase from final output text"), this);
    m_removeTrigger->setChecked(draft.removeTrigger);
    layout->addWidget(m_removeTrigger);
    m_forceAI = new QCheckBox(QStringLiteral("Force-enable AI even if globally disabled"), this);
    m_forceAI->setChecked(draft.forceAI);
    layout->addWidget(m_forceAI);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_add = new QPushButton(QStringLiteral("Add"), this);
    // Return in the phrase field presses Add, or does nothing while Add is disabled. In the prompt
    // editor Return starts a new line instead.
    m_add->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_add);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, [this] {
        // The constructor's parameter hides the method of the same name, so this-> is needed to
        // read the fields as they are now and not the draft the sheet opened with.
        if (AIAutomationSettingsModel::canAddRule(this->draft()))
            accept();
    });
    connect(m_phrase, &QLineEdit::textChanged, this, &AddTriggerRuleSheet::showAddButton);
    connect(m_prompt, &QPlainTextEdit::textChanged, this, &AddTriggerRuleSheet::showAddButton);
    // The signals report only later edits; this sets the button for the texts that came with the
    // draft.
    showAddButton();
}

AIAutomationSettingsModel::RuleDraft AddTriggerRuleSheet::draft() const
{
    // Filled by position, so the order must match the fields of RuleDraft. Both flags come from a
    // bool, so swapping them would compile unnoticed. The texts are passed on as typed, untrimmed.
    return { m_phrase->text(), m_prompt->toPlainText(), m_removeTrigger->isChecked(), m_forceAI->isChecked() };
}

// Changes whether the button is enabled, not whether it is visible.
void AddTriggerRuleSheet::showAddButton()
{
    m_add->setEnabled(AIAutomationSettingsModel::canAddRule(draft()));
}
