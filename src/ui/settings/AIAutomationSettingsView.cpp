/*
 * Builds the Automation tab and keeps it in step with the settings, the enhancement engine, the
 * Power Mode manager and the trigger-word rules. The user's changes are written to these owners;
 * their change signals lead back to the show methods, which read the current values and redraw
 * their part. Switches and the picker are redrawn with their signals blocked, so that a redraw is
 * not taken for the user's action. Rule rows are made at run time, and showRules() keeps the
 * existing ones when nothing but their switches changed.
 */
#include "ui/settings/AIAutomationSettingsView.h"

#include "services/enhancement/AIEnhancementEngine.h"
#include "services/enhancement/LocalCLIEnhancementProvider.h"
#include "services/enhancement/OnDeviceRefinementProvider.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/settings/AppSettings.h"
#include "services/text/TriggerWordRules.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/ViewStyle.h"
#include "ui/settings/AddTriggerRuleSheet.h"
#include "ui/settings/CustomEndpointSettingsSection.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SymbolTextLine.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>

namespace {

using namespace AIAutomationSettingsModel;

constexpr int kDetailsIndent = 20;
constexpr int kPromptHeight = 60;
// The note gets this many line widgets, made once in the constructor. showNote() fills no more
// than these, so a note with three lines needs a higher number here.
constexpr int kNoteLines = 2;
// Multiplied by the font's average character width, this gives the narrowest the picker may
// become.
constexpr int kPickerMinimumCharacters = 16;
// Carried by both controls of a rule's row. ruleSwitch(), deleteRuleButton() and the focus search
// in showRules() use it to tell which rule a control belongs to.
const char* const kRuleIdProperty = "ruleId";

// A switch that shows `read` of its owner, writes `write` when the user turns it and follows changes
// made elsewhere.
template <typename Owner, typename Changed>
void bindSwitch(QCheckBox* box, Owner& owner, bool (Owner::*read)() const, void (Owner::*write)(bool), Changed changed)
{
    // Set before toggled is connected, so showing the stored value does not write it back.
    box->setChecked((owner.*read)());
    // The owner is the context here and the box is the context of the next connection, so each one
    // ends when the object its lambda changes is destroyed.
    QObject::connect(box, &QCheckBox::toggled, &owner, [&owner, write](bool on) { (owner.*write)(on); });
    QObject::connect(&owner, changed, box, [box, &owner, read] {
        // Without the blocker, setChecked() would emit toggled and write the value to the owner
        // again, from inside the owner's own change signal.
        const QSignalBlocker blocker(box);
        box->setChecked((owner.*read)());
    });
}

// The rows show the same rules, perhaps switched differently: the switches can be updated in place.
bool sameRows(const QList<TriggerWordRule>& shown, const QList<TriggerWordRule>& rules)
{
    if (shown.size() != rules.size())
        return false;
    // Order counts: two rules that changed places make the rows differ. The isEnabled field is
    // left out, because a difference there can be shown without new rows.
    for (qsizetype i = 0; i < rules.size(); ++i) {
        if (shown[i].id != rules[i].id || shown[i].triggerPhrase != rules[i].triggerPhrase
            || shown[i].enhancementPrompt != rules[i].enhancementPrompt)
            return false;
    }
    return true;
}

} // namespace

AIAutomationSettingsView::AIAutomationSettingsView(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
{
    AppSettings& settings = m_services.settings;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 20);
    layout->setSpacing(SettingsForm::kSectionSpacing);

    // The language model that rewrites each transcript.
    auto* enhancement = new SettingsSection(QStringLiteral("AI Enhancement Settings"), this);
    m_aiEnabled = new QCheckBox(QStringLiteral("Enable AI Enhancement globally"));
    bindSwitch(m_aiEnabled, settings, &AppSettings::aiEnhancementEnabled, &AppSettings::setAiEnhancementEnabled,
        &AppSettings::aiEnhancementEnabledChanged);
    enhancement->addWidget(m_aiEnabled);
    m_localEnabled = new QCheckBox(QStringLiteral("Offer local Ollama enhancement"));
    bindSwitch(m_localEnabled, settings, &AppSettings::localEnhancementEnabled,
        &AppSettings::setLocalEnhancementEnabled, &AppSettings::localEnhancementEnabledChanged);
    enhancement->addWidget(m_localEnabled);
    // The offered models depend on it; the picker keeps the last list until the new one is published.
    connect(&settings, &AppSettings::localEnhancementEnabledChanged, this,
        [this] { static_cast<void>(m_services.engine.refreshAvailableModels()); });

    // Holds all controls of this section below the two switches, so that showEnhancement() can
    // hide or show them in one call.
    m_details = new QWidget;
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(kDetailsIndent, 0, 0, 0);
    details->setSpacing(SettingsForm::kRowSpacing);
    details->addWidget(SettingsForm::caption(QStringLiteral("Enhancement Engine"), m_details));
    m_picker = new QComboBox;
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // As wide as its longest option where there is room; narrower, with the choice elided, in a narrow
    // window, which has no sideways scroll bar. Its list still shows every option whole.
    m_picker->setMinimumWidth(m_picker->fontMetrics().averageCharWidth() * kPickerMinimumCharacters);
    details->addWidget(SettingsForm::labeledRow(QStringLiteral("Enhancement Model"), m_picker, m_details));
    // Only the user's choice is written; the notes inform and check nothing.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= m_options.size())
            return;
        // A copy: the change rebuilds the options while the setting is still being stored.
        const QString rawValue = m_options.at(index).rawValue;
        m_services.settings.setSelectedEnhancementModel(rawValue);
    });
    m_stripWrappers = new QCheckBox(QStringLiteral("Remove model wrappers"), m_details);
    bindSwitch(m_stripWrappers, settings, &AppSettings::stripEnhancementWrappers,
        &AppSettings::setStripEnhancementWrappers, &AppSettings::stripEnhancementWrappersChanged);
    details->addWidget(m_stripWrappers);
    details->addWidget(SettingsForm::caption(
        QStringLiteral("Removes markdown fences, reasoning blocks, and output labels before insertion."), m_details));

    m_note = new QWidget(m_details);
    m_noteLayout = new QVBoxLayout(m_note);
    m_noteLayout->setContentsMargins(0, 0, 0, 0);
    m_noteLayout->setSpacing(4);
    // The line widgets are reused for every note: showNote() fills as many as it needs and hides
    // the rest. The local model's field is added after them and so stays at the bottom.
    for (int i = 0; i < kNoteLines; ++i)
        m_noteLayout->addWidget(new SymbolTextLine(m_note));
    m_localModel = new QLineEdit(m_note);
    m_localModel->setPlaceholderText(QStringLiteral("Ollama model"));
    // The field has no caption, so its placeholder text also serves as its name for assistive
    // tools.
    m_localModel->setAccessibleName(m_localModel->placeholderText());
    m_localModel->setText(settings.localEnhancementModel());
    m_noteLayout->addWidget(m_localModel);
    details->addWidget(m_note);
    // textEdited is emitted for the user's typing and not for setText(), so the connection below
    // needs no signal blocker.
    connect(m_localModel, &QLineEdit::textEdited, &settings, &AppSettings::setLocalEnhancementModel);
    connect(&settings, &AppSettings::localEnhancementModelChanged, m_localModel, [this] {
        // Each typed character comes back here as a change of the setting. Writing the same text
        // again would move the cursor to the end, so the field is touched only when the texts
        // differ.
        if (m_localModel->text() != m_services.settings.localEnhancementModel())
            m_localModel->setText(m_services.settings.localEnhancementModel());
    });

    auto* promptBlock = new QVBoxLayout;
    promptBlock->setSpacing(4);
    QLabel* promptCaption = SettingsForm::caption(QStringLiteral("Custom System Prompt"), m_details);
    m_prompt = new QPlainTextEdit(settings.customEnhancementPrompt(), m_details);
    m_prompt->setFixedHeight(kPromptHeight);
    // Tab moves on to the next control instead of putting a tab character into the prompt.
    m_prompt->setTabChangesFocus(true);
    // Lines wrap at the editor's width.
    m_prompt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    promptCaption->setBuddy(m_prompt);
    promptBlock->addWidget(promptCaption);
    promptBlock->addWidget(m_prompt);
    details->addLayout(promptBlock);
    // Unlike the line edit's textEdited, textChanged is also emitted when the program sets the
    // text; the connection below has to block it.
    connect(m_prompt, &QPlainTextEdit::textChanged, this,
        [this] { m_services.settings.setCustomEnhancementPrompt(m_prompt->toPlainText()); });
    connect(&settings, &AppSettings::customEnhancementPromptChanged, m_prompt, [this] {
        // The user's own typing arrives here with equal texts and is left alone. setPlainText()
        // would reset the cursor and the undo history at every key.
        if (m_prompt->toPlainText() != m_services.settings.customEnhancementPrompt()) {
            const QSignalBlocker blocker(m_prompt);
            m_prompt->setPlainText(m_services.settings.customEnhancementPrompt());
        }
    });
    enhancement->addWidget(m_details);
    layout->addWidget(enhancement);

    connect(&settings, &AppSettings::aiEnhancementEnabledChanged, this, &AIAutomationSettingsView::showEnhancement);
    // This is also how a choice made in the picker reaches the note, since the picker's own
    // handler does no more than store the setting.
    connect(&settings, &AppSettings::selectedEnhancementModelChanged, this, [this] {
        showPicker();
        showNote();
    });
    connect(&m_services.engine, &AIEnhancementEngine::availableEnhancementModelsChanged, this, [this] {
        // A refresh also looked for the local tool again.
        showPicker();
        showNote();
    });
    // The note warns about a missing key, so a key that is added or removed has to redraw it even
    // though the model stays the same.
    connect(&settings, &AppSettings::groqAPIKeyChanged, this, &AIAutomationSettingsView::showNote);
    connect(&settings, &AppSettings::geminiAPIKeyChanged, this, &AIAutomationSettingsView::showNote);

    m_endpoint = new CustomEndpointSettingsSection(
        settings, m_services.network, CustomEndpointSettingsSection::defaultTestTimeouts, this);
    layout->addWidget(m_endpoint);

    auto* power = new SettingsSection(QStringLiteral("Power Mode settings"), this);
    // The two switches here are not bound through bindSwitch(): showPowerModes() sets both
    // together, because the second is usable only while the first is on.
    m_powerEnabled = new QCheckBox(QStringLiteral("Enable Adaptive Power Modes"));
    power->addWidget(m_powerEnabled);
    // Turning it goes through the manager, which also applies or clears the current mode.
    connect(m_powerEnabled, &QCheckBox::toggled, &m_services.powerModes, &PowerModeManager::setEnabled);
    m_autoSwitch = new QCheckBox(QStringLiteral("Auto-switch profile based on active application"));
    power->addWidget(m_autoSwitch);
    connect(m_autoSwitch, &QCheckBox::toggled, &m_services.powerModes, &PowerModeManager::setAutoSwitchEnabled);
    connect(
        &m_services.powerModes, &PowerModeManager::isEnabledChanged, this, &AIAutomationSettingsView::showPowerModes);
    connect(&m_services.powerModes, &PowerModeManager::isAutoSwitchEnabledChanged, this,
        &AIAutomationSettingsView::showPowerModes);
    layout->addWidget(power);

    auto* rules = new SettingsSection(QStringLiteral("Trigger Word Automation Rules"), this);
    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(
        SettingsForm::caption(
            QStringLiteral("When a trigger phrase is detected in your speech, a custom prompt runs automatically."),
            header),
        1);
    m_addRule = new QPushButton(QStringLiteral("Add Rule"), header);
    m_addRule->setIcon(SymbolIcon::icon(QStringLiteral("plus")));
    headerLayout->addWidget(m_addRule, 0, Qt::AlignTop);
    rules->addWidget(header);
    connect(m_addRule, &QPushButton::clicked, this, &AIAutomationSettingsView::openAddRuleSheet);

    // Holds one card per rule. While there are no rules it is hidden and the text below is shown
    // instead.
    m_rules = new QWidget;
    m_rulesLayout = new QVBoxLayout(m_rules);
    m_rulesLayout->setContentsMargins(0, 0, 0, 0);
    m_rulesLayout->setSpacing(8);
    rules->addWidget(m_rules);
    m_emptyRules = SettingsForm::caption(AIAutomationSettingsModel::emptyRulesText());
    m_emptyRules->setContentsMargins(0, 8, 0, 8);
    rules->addWidget(m_emptyRules);
    m_resetRules = new QPushButton(QStringLiteral("Reset to Defaults"));
    rules->contentLayout()->addWidget(m_resetRules, 0, Qt::AlignLeft);
    // At once, without a question: the built-in rules replace the whole list.
    connect(m_resetRules, &QPushButton::clicked, &m_services.triggerWordRules, &TriggerWordRules::resetToDefaults);
    // The lambda is needed because a direct connection does not fill in the default argument of
    // showRules().
    connect(&m_services.triggerWordRules, &TriggerWordRules::rulesChanged, this, [this] { showRules(); });
    layout->addWidget(rules);
    layout->addStretch(1);

    // The first fill. It comes last because the show methods use widgets from all the sections
    // above. The signals of the Power Mode switches are already connected at this point, and
    // showPowerModes() blocks them, so the first display writes nothing back.
    showEnhancement();
    showPicker();
    showNote();
    showPowerModes();
    showRules();
}

AIAutomationSettingsView::~AIAutomationSettingsView() = default;

QList<SymbolTextLine*> AIAutomationSettingsView::noteLines() const
{
    QList<SymbolTextLine*> lines;
    // isVisibleTo() asks whether a line would show if the note did, so the answer also holds while
    // the tab itself is not on screen. The search stays at direct children, which is where the
    // constructor puts the lines.
    for (SymbolTextLine* line : m_note->findChildren<SymbolTextLine*>(Qt::FindDirectChildrenOnly))
        if (line->isVisibleTo(m_note))
            lines.append(line);
    return lines;
}

QStringList AIAutomationSettingsView::ruleTitles() const
{
    QStringList titles;
    // Follows the order of the stored rules, and names a rule only if a row with its switch
    // exists.
    for (const TriggerWordRule& rule : m_services.triggerWordRules.rules())
        if (ruleSwitch(rule.id))
            titles.append(AIAutomationSettingsModel::ruleTitle(rule));
    return titles;
}

QCheckBox* AIAutomationSettingsView::ruleSwitch(const QUuid& id) const
{
    // A box without the property yields a null id, so the second test keeps it from matching when
    // a null id is asked for. Where two rows carry one id, the first one found is returned.
    for (QCheckBox* box : m_rules->findChildren<QCheckBox*>())
        if (box->property(kRuleIdProperty).toUuid() == id && !box->property(kRuleIdProperty).isNull())
            return box;
    return nullptr;
}

QPushButton* AIAutomationSettingsView::deleteRuleButton(const QUuid& id) const
{
    // Searches at every depth, because the buttons sit inside the row cards and not directly in
    // m_rules. The type of the child tells the button from the switch, which carries the same id.
    for (QPushButton* button : m_rules->findChildren<QPushButton*>())
        if (button->property(kRuleIdProperty).toUuid() == id && !button->property(kRuleIdProperty).isNull())
            return button;
    return nullptr;
}

void AIAutomationSettingsView::openAddRuleSheet()
{
    // One sheet at a time: the pointer stays set until sheetFinished() clears it.
    if (m_sheet)
        return;
    // Starts from the kept draft, so texts typed into a cancelled sheet are there again at the
    // next opening.
    m_sheet = new AddTriggerRuleSheet(m_draft, this);
    connect(m_sheet, &QDialog::finished, this, &AIAutomationSettingsView::sheetFinished);
    // Window-modal and without a nested event loop: the rest of the app keeps running.
    m_sheet->open();
}

void AIAutomationSettingsView::sheetFinished(int result)
{
    // sender() is set only while a signal is being delivered, so this method works as a slot; a
    // direct call finds no sheet and does nothing.
    auto* sheet = qobject_cast<AddTriggerRuleSheet*>(sender());
    if (!sheet)
        return;
    // Taken over for a cancelled sheet as well as an accepted one, and before the sheet is given
    // up for deletion.
    m_draft = sheet->draft();
    if (result == QDialog::Accepted) {
        // Phrase and prompt are trimmed there; a rule left without either is not added.
        m_services.triggerWordRules.addRule(m_draft.phrase, m_draft.prompt, m_draft.removeTrigger, m_draft.forceAI);
        // Just the texts are emptied after adding: the two switches keep their last setting for
        // the next rule.
        m_draft.phrase.clear();
        m_draft.prompt.clear();
    }
    // The sheet is still emitting finished at this point, so it is deleted later, from the event
    // loop. Clearing the pointer at once lets a new sheet open without waiting for that.
    sheet->deleteLater();
    m_sheet = nullptr;
}

void AIAutomationSettingsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The prompts' secondary colour comes from the palette: the rows are drawn again for a new theme.
    if (event->type() == QEvent::PaletteChange && m_rules)
        showRules(true);
}

void AIAutomationSettingsView::showEnhancement()
{
    m_details->setVisible(m_services.settings.aiEnhancementEnabled());
}

void AIAutomationSettingsView::showPicker()
{
    // The options and the picker's items are replaced together and in the same order, because the
    // picker's activated signal delivers just an index, which is looked up in m_options.
    m_options = pickerOptions(
        m_services.engine.availableEnhancementModels(), m_services.localProvider.detectedPath().has_value());
    // Clearing and filling move the current index on the way: the first item added to an empty
    // combo box becomes the current one. The blocker keeps these steps from being announced.
    const QSignalBlocker blocker(m_picker);
    m_picker->clear();
    // QComboBox has no call that disables a single entry, but the items of its default model do.
    // With another kind of model the cast gives null and the entries stay enabled.
    auto* items = qobject_cast<QStandardItemModel*>(m_picker->model());
    for (int i = 0; i < m_options.size(); ++i) {
        m_picker->addItem(m_options.at(i).title, m_options.at(i).rawValue);
        if (!m_options.at(i).enabled && items)
            items->item(i)->setEnabled(false);
    }
    // A stored value no option shows leaves the picker blank; drawing never writes the setting.
    m_picker->setCurrentIndex(selectedIndex(m_options, m_services.settings.selectedEnhancementModel()));
}

void AIAutomationSettingsView::showNote()
{
    const QString selected = m_services.settings.selectedEnhancementModel();
    // The key stays empty for models that use no stored key; modelNote() reads it just for the
    // three models that do. The two Gemini models share one key.
    NoteInputs inputs;
    if (const std::optional<EnhancementModel> model = EnhancementModels::fromRawValue(selected)) {
        if (*model == EnhancementModel::groqLlama)
            inputs.providerKey = m_services.settings.groqAPIKey();
        else if (*model == EnhancementModel::gemini25Flash || *model == EnhancementModel::gemini25FlashLite)
            inputs.providerKey = m_services.settings.geminiAPIKey();
    }
    inputs.localToolFound = m_services.localProvider.detectedPath().has_value();
    // Asked for whichever model is chosen, though modelNote() uses the answer for the on-device
    // model alone.
    inputs.onDeviceUnavailability = m_services.onDeviceProvider.unavailabilityMessage();
    const QList<NoteLine> lines = modelNote(selected, inputs);
    // The widgets come in the order they were made, which is also their order in the layout, so
    // line i of the note goes into row i. A note of one line fills the first row and hides the
    // second.
    const QList<SymbolTextLine*> widgets = m_note->findChildren<SymbolTextLine*>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        if (i < lines.size())
            widgets[i]->setLine(
                lines[i].symbol, lines[i].text, lines[i].warning ? ViewStyle::systemOrange() : QColor());
        widgets[i]->setVisible(i < lines.size());
    }
    m_localModel->setVisible(showsLocalModelField(selected));
    m_note->setVisible(!lines.isEmpty());
}

void AIAutomationSettingsView::showPowerModes()
{
    const PowerModeManager& modes = m_services.powerModes;
    // Both blockers last to the end of the method. Without them, setChecked() would call the
    // manager again from inside its own change signal.
    const QSignalBlocker enabledBlocker(m_powerEnabled);
    const QSignalBlocker autoBlocker(m_autoSwitch);
    m_powerEnabled->setChecked(modes.isEnabled());
    m_autoSwitch->setChecked(modes.isAutoSwitchEnabled());
    // While Power Modes are off, the second switch keeps its check mark but cannot be turned.
    m_autoSwitch->setEnabled(modes.isEnabled());
}

void AIAutomationSettingsView::showRules(bool redraw)
{
    // A copy to compare with m_shownRules, which records the rules the present rows were made for.
    const QList<TriggerWordRule> rules = m_services.triggerWordRules.rules();
    m_emptyRules->setVisible(rules.isEmpty());
    m_rules->setVisible(!rules.isEmpty());

    // A forced redraw skips this short cut, because a row's colours are fixed when the row is
    // built.
    if (!redraw && sameRows(m_shownRules, rules)) {
        // Only switches changed: the rows stay, and so does the keyboard focus on a switch. Each row
        // shows its own rule, also where a stored list holds one id twice.
        for (qsizetype i = 0; i < rules.size() && i < m_ruleSwitches.size(); ++i) {
            if (QCheckBox* box = m_ruleSwitches.at(i)) {
                const QSignalBlocker blocker(box);
                box->setChecked(rules.at(i).isEnabled);
            }
        }
        m_shownRules = rules;
        return;
    }

    // When a row with the focus goes, the focus moves to the row now in its place.
    qsizetype focusedRow = -1;
    // Has to be read before the old rows are taken away, since a removed widget loses the focus.
    // Focus outside the rows leaves focusedRow at -1, and the focus is then not touched at the
    // end.
    if (const QWidget* focused = QApplication::focusWidget(); focused && m_rules->isAncestorOf(focused)) {
        const QUuid id = focused->property(kRuleIdProperty).toUuid();
        for (qsizetype i = 0; i < m_shownRules.size(); ++i)
            if (m_shownRules[i].id == id)
                focusedRow = i;
    }
    // The button that asked for this may be among the rows: they go once its signal has returned.
    for (QWidget* row : m_rules->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        row->hide();
        // Leaves the parent at once, not just when the deferred deletion runs. Otherwise
        // ruleSwitch() and deleteRuleButton() could still find the controls of an old row with the
        // same id.
        row->setParent(nullptr);
        row->deleteLater();
    }

    // Filled again in the loop below in the order of the rules, so switch i belongs to rule i,
    // which the update in place relies on.
    m_ruleSwitches.clear();
    // The start of the Tab chain: from the add button through each row's switch and delete button
    // to the reset button.
    QWidget* before = m_addRule;
    for (const TriggerWordRule& rule : rules) {
        auto* row = new SettingsCard(m_rules, 0.03, 0, 8);
        row->contentLayout()->setContentsMargins(10, 10, 10, 10);
        auto* rowLayout = new QHBoxLayout;
        rowLayout->setContentsMargins(0, 0, 0, 0);
        row->contentLayout()->addLayout(rowLayout);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* phrase = new ElidedLabel(Qt::ElideRight, row);
        phrase->setText(ruleTitle(rule));
        QFont bold = phrase->font();
        bold.setBold(true);
        phrase->setFont(bold);
        auto* prompt = new ElidedLabel(rule.enhancementPrompt, 2, row);
        prompt->setFont(ViewStyle::scaledFont(prompt->font(), 11));
        prompt->setColor(ViewStyle::secondaryLabel(palette()));
        texts->addWidget(phrase);
        texts->addWidget(prompt);
        rowLayout->addLayout(texts, 1);
        rowLayout->addSpacing(20);

        auto* controls = new QVBoxLayout;
        controls->setSpacing(4);
        auto* enabled = new QCheckBox(row);
        // Set before toggled is connected further down, so building a row changes no rule.
        enabled->setChecked(rule.isEnabled);
        enabled->setProperty(kRuleIdProperty, rule.id);
        enabled->setAccessibleName(QStringLiteral("Use the rule for ") + ruleTitle(rule));
        enabled->setToolTip(plainToolTip(QStringLiteral("Use the rule for ") + ruleTitle(rule)));
        auto* remove = new QPushButton(QStringLiteral("Delete"), row);
        remove->setFlat(true);
        remove->setProperty(kRuleIdProperty, rule.id);
        remove->setFont(ViewStyle::scaledFont(remove->font(), 11));
        remove->setAccessibleName(QStringLiteral("Delete ") + ruleTitle(rule));
        QPalette red = remove->palette();
        red.setColor(QPalette::ButtonText, ViewStyle::recordingRed());
        remove->setPalette(red);
        m_ruleSwitches.append(enabled);
        controls->addWidget(enabled, 0, Qt::AlignRight);
        controls->addWidget(remove, 0, Qt::AlignRight);
        rowLayout->addLayout(controls);
        m_rulesLayout->addWidget(row);

        // The lambdas keep a copy of the id, because `rule` refers to an element of the local
        // list, which is gone once this method returns.
        const QUuid id = rule.id;
        connect(enabled, &QCheckBox::toggled, this, [this, id](bool on) {
            // Looks the rule up again when the switch is turned, so the update carries its present
            // texts and not those from when the row was built. The loop variable is a copy;
            // updateRule() is what stores the change. If the rule no longer exists, nothing
            // happens.
            for (TriggerWordRule current : m_services.triggerWordRules.rules()) {
                if (current.id == id) {
                    current.isEnabled = on;
                    m_services.triggerWordRules.updateRule(current);
                    return;
                }
            }
        });
        connect(remove, &QPushButton::clicked, this, [this, id] { m_services.triggerWordRules.deleteRule(id); });
        // New widgets join the end of the Tab order: each row's controls go back after the one above.
        QWidget::setTabOrder(before, enabled);
        QWidget::setTabOrder(enabled, remove);
        before = remove;
    }
    // Without rows, this links the add button directly to the reset button.
    QWidget::setTabOrder(before, m_resetRules);
    // Replaced only now, as the focus search above needed the rules of the old rows.
    m_shownRules = rules;

    if (focusedRow >= 0) {
        // Deleting the last of three rows gives min(2, 1), so the focus goes to the new last row;
        // deleting the first keeps index 0, where the next rule now stands. When no rule is left,
        // the add button takes the focus. Within a row it is the switch that receives it, even if
        // the delete button had it before.
        QWidget* next = rules.isEmpty() ? static_cast<QWidget*>(m_addRule)
                                        : ruleSwitch(rules.at(std::min(focusedRow, rules.size() - 1)).id);
        if (next)
            next->setFocus(Qt::OtherFocusReason);
    }
}
