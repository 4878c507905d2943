/*
 * Drives the automation settings tab through its widgets and checks what reaches the settings, the
 * rules, the power modes and the enhancement engine. A test usually sets up the services, calls
 * open(), then clicks or types and compares the view with the stored state. Changes also travel
 * the other way: a setting or model list changed outside the view has to show in it. Calling
 * restart() drops the view and services, so a test has to call open() again before it uses the
 * view. Model refreshes finish later and are waited for.
 */
#include "ui/settings/AIAutomationSettingsView.h"

#include "platform/NotificationCenter.h"
#include "support/AutomationTabServices.h"
#include "support/QtPrinters.h"
#include "support/ScopedPalette.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeEnhancementEngine.h"
#include "ui/common/ViewStyle.h"
#include "ui/settings/AddTriggerRuleSheet.h"
#include "ui/settings/CustomEndpointSettingsSection.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SymbolTextLine.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The tab on the program's own services, stored in the test's temporary folder; a restart makes
// them all again from what was stored.
class AIAutomationSettingsViewTest : public testing::Test
{
protected:
    // The tool folder is worked out from env, which is already built when this body runs because
    // it is a member.
    AIAutomationSettingsViewTest() { services = std::make_unique<AutomationTabServices>(env, toolFolder()); }

    QString toolFolder() const { return env.path(QStringLiteral("bin")); }

    AIAutomationSettingsView& open()
    {
        // Settings made before this call are what the new view draws first. A view left from an
        // earlier open() is replaced.
        view = std::make_unique<AIAutomationSettingsView>(services->view());
        view->resize(640, view->sizeHint().height());
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }

    void restart()
    {
        // The view refers to the services, so it goes first. The old services are also dropped
        // before the new ones are made: assigning alone would build the new set while the old one
        // was still alive on the same storage.
        view.reset();
        services.reset();
        env.relaunch();
        services = std::make_unique<AutomationTabServices>(env, toolFolder());
    }

    // The picker's options as shown, a disabled one marked.
    QStringList pickerTitles() const
    {
        QStringList titles;
        // The enabled state belongs to the model's items, not to the combo box, hence the cast. It
        // holds while the picker uses a QStandardItemModel, which is QComboBox's default.
        auto* items = qobject_cast<QStandardItemModel*>(view->modelPicker()->model());
        for (int i = 0; i < view->modelPicker()->count(); ++i)
            titles << view->modelPicker()->itemText(i) + (items->item(i)->isEnabled() ? "" : " (disabled)");
        return titles;
    }
    QStringList noteTexts() const
    {
        QStringList texts;
        for (SymbolTextLine* line : view->noteLines())
            texts << line->text();
        return texts;
    }
    void choose(const QString& title)
    {
        const int index = view->modelPicker()->findText(title);
        // A failed assertion here leaves only this helper, and the test itself goes on. The check
        // keeps a missing title from being sent on as index -1.
        ASSERT_GE(index, 0) << title.toStdString();
        view->modelPicker()->setCurrentIndex(index);
        // Qt emits activated() for a user's choice but not for setCurrentIndex(), so it is sent by
        // hand.
        emit view->modelPicker()->activated(index);
    }
    static void type(QWidget* field, const QString& text)
    {
        // One key press for each character, as a user would type, so the field reports an edit
        // after each of them. The text goes in at the cursor and existing text is kept; the event
        // goes straight to the widget, whichever one has the focus.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(field, &press);
        }
    }
    // The engine's refresh, started by the switch, has published its list.
    void awaitRefresh(bool localOffered)
    {
        // This compares the present list, so it waits only if the list differs from the wanted
        // state at the time of the call. Called when the local model is already offered,
        // awaitRefresh(true) returns at once, refresh or no refresh.
        ASSERT_TRUE(waitUntil([&] {
            return services->engine.availableEnhancementModels().contains(EnhancementModel::localOllama)
                == localOffered;
        }));
        // Gives the view a chance to handle anything the new list has queued before the test reads
        // the picker.
        QCoreApplication::processEvents();
    }
    // The text of the next dictation once trigger words are applied.
    TriggerWordResult dictate(const QString& text) const { return services->engine.detectTriggerWord(text); }

    // Members are destroyed in reverse order: the view, then the services it uses, then the
    // environment that holds their storage. Keep this order.
    TestEnvironment env;
    std::unique_ptr<AutomationTabServices> services;
    std::unique_ptr<AIAutomationSettingsView> view;
};

TEST_F(AIAutomationSettingsViewTest, TheEnhancementDetailsShowWhileEnhancementIsOn)
{
    services->settings.setAiEnhancementEnabled(false);
    open();
    // isVisibleTo() asks whether the details would show if the view did, so the result does not
    // depend on the state of the window.
    EXPECT_FALSE(view->enhancementDetails()->isVisibleTo(view.get()));
    view->enhancementToggle()->click();
    EXPECT_TRUE(services->settings.aiEnhancementEnabled());
    EXPECT_TRUE(view->enhancementDetails()->isVisibleTo(view.get()));
    view->enhancementToggle()->click();
    EXPECT_FALSE(view->enhancementDetails()->isVisibleTo(view.get()));
}

TEST_F(AIAutomationSettingsViewTest, TheLocalModelIsOfferedWhileLocalEnhancementIsOnAndChosenOnceFound)
{
    services->settings.setAiEnhancementEnabled(true);
    services->settings.setSelectedEnhancementModel(QStringLiteral("ollama-local"));
    services->settings.setLocalEnhancementEnabled(false);
    // Lets the list settle with local enhancement off, so that the later awaitRefresh(true) really
    // waits for a change.
    QCoreApplication::processEvents(); // the engine's first list
    open();
    EXPECT_EQ(pickerTitles(),
        (QStringList { "Sayloren Hosted · Free (Recommended)", "Fast · Free (your key) — Groq Llama 70B",
            "Balanced · Free (your key) — Gemini 2.5", "Light · Free (your key) — Gemini 2.5 Lite",
            "On-device · System language model (no network)" }));
    // Not offered now: the picker shows no choice, and drawing it wrote nothing.
    EXPECT_EQ(view->modelPicker()->currentIndex(), -1);
    // The stored choice has to survive while it is not offered; otherwise turning local
    // enhancement on again could not bring it back.
    EXPECT_EQ(services->settings.selectedEnhancementModel(), "ollama-local");
    EXPECT_EQ(noteTexts(), QStringList { "Ollama not found — install Ollama to enable local enhancement." });
    // The note line is a warning, which is drawn in orange.
    EXPECT_EQ(view->noteLines().first()->color(), ViewStyle::systemOrange());
    EXPECT_TRUE(view->localModelField()->isVisibleTo(view.get()));

    // Without the tool the option is there but cannot be chosen.
    view->localEnhancementToggle()->click();
    awaitRefresh(true);
    EXPECT_TRUE(pickerTitles().contains("Local · Ollama (no network) (disabled)"));
    // The stored value has an option again, so the picker selects it without any choice being
    // made, even though it is disabled.
    EXPECT_EQ(view->modelPicker()->currentIndex(), pickerTitles().indexOf("Local · Ollama (no network) (disabled)"));

    // Turned off and on again once the tool is installed, the refresh finds it.
    view->localEnhancementToggle()->click();
    // Waiting for the option to go makes the next wait meaningful: with the old list still in
    // place it would end before the new refresh.
    awaitRefresh(false);
    AutomationTabServices::installTool(toolFolder());
    view->localEnhancementToggle()->click();
    awaitRefresh(true);
    // The option is listed with or without the tool, as seen above, so its presence does not show
    // that the tool was found. The path has to be awaited separately.
    ASSERT_TRUE(waitUntil([&] { return services->local.detectedPath().has_value(); }));
    EXPECT_TRUE(pickerTitles().contains("Local · Ollama (no network)"));
    EXPECT_EQ(noteTexts(), QStringList { "Local Ollama detected — no network used." });

    // The model name reaches the setting at every edit, empty included.
    view->localModelField()->clear();
    type(view->localModelField(), QStringLiteral("qwen2.5:3b"));
    EXPECT_EQ(services->settings.localEnhancementModel(), "qwen2.5:3b");
    // With the whole text selected, one Backspace empties the field in a single edit.
    view->localModelField()->selectAll();
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(view->localModelField(), &erase);
    EXPECT_EQ(services->settings.localEnhancementModel(), "");
}

TEST_F(AIAutomationSettingsViewTest, ChoosingAModelShowsItsNoteAndReachesTheNextDictation)
{
    // A power mode would apply its own model at the next launch.
    services->powerModes.setEnabled(false);
    services->settings.setAiEnhancementEnabled(true);
    services->settings.setSelectedEnhancementModel(QStringLiteral("sayloren-hosted"));
    // With no Groq key stored, choosing the Groq model must bring up its warning.
    services->settings.setGroqAPIKey(QString());
    open();
    EXPECT_EQ(noteTexts(), QStringList { "Free — no key needed. Includes a daily fair-use allowance." });

    choose(QStringLiteral("Fast · Free (your key) — Groq Llama 70B"));
    EXPECT_EQ(services->settings.selectedEnhancementModel(), "llama-3.3-70b-versatile");
    EXPECT_EQ(noteTexts(),
        (QStringList { "Uses your own Groq API key (Settings › AI Models).",
            "No Groq key found — add one in Settings › AI Models, or choose Sayloren Hosted." }));
    // A key entered elsewhere takes the warning away at once.
    services->settings.setGroqAPIKey(QStringLiteral("gsk_live"));
    // No events are processed in between: the view has to follow the setting directly.
    EXPECT_EQ(noteTexts(), QStringList { "Uses your own Groq API key (Settings › AI Models)." });

    choose(QStringLiteral("On-device · System language model (no network)"));
    // The second line is taken from the provider, so the test does not fix the reason. It does
    // need the system model to be unavailable where the test runs, since the message is
    // dereferenced.
    EXPECT_EQ(noteTexts(),
        (QStringList {
            "Runs on this computer with the system's language model — no network, nothing to download, no key.",
            *services->onDevice.unavailabilityMessage() }));

    // Chosen last, a cloud model is what the next launch finds (the system model would read as the
    // hosted one where it cannot run).
    choose(QStringLiteral("Balanced · Free (your key) — Gemini 2.5"));
    view->stripWrappersToggle()->click();
    // Read after the click and compared after the restart, so the test does not depend on what the
    // switch starts as.
    const bool strip = services->settings.stripEnhancementWrappers();
    view->customPromptEditor()->setFocus();
    // The tags check that the prompt is handled as plain text: they must come back character for
    // character, both from the setting and from the editor after the restart.
    type(view->customPromptEditor(), QStringLiteral("Keep <b>it</b> short."));
    EXPECT_EQ(services->settings.customEnhancementPrompt(), "Keep <b>it</b> short.");

    // Checked before the restart as well, so that a choice that was never saved can be told from
    // one lost in loading.
    EXPECT_EQ(services->settings.selectedEnhancementModel(), "gemini-2.5-flash");
    restart();
    EXPECT_EQ(services->settings.selectedEnhancementModel(), "gemini-2.5-flash");
    EXPECT_EQ(services->settings.customEnhancementPrompt(), "Keep <b>it</b> short.");
    EXPECT_EQ(services->settings.stripEnhancementWrappers(), strip);
    EXPECT_TRUE(services->settings.aiEnhancementEnabled());
    open();
    EXPECT_EQ(view->modelPicker()->currentText(), "Balanced · Free (your key) — Gemini 2.5");
    EXPECT_EQ(view->customPromptEditor()->toPlainText(), "Keep <b>it</b> short.");
}

TEST_F(AIAutomationSettingsViewTest, TheRefreshKeepsThePreviousListUntilItPublishes)
{
    FakeEnhancementEngine engine;
    engine.models = { EnhancementModel::hosted, EnhancementModel::groqLlama };
    engine.modelsAfterRefresh = QList<EnhancementModel> { EnhancementModel::hosted, EnhancementModel::localOllama };
    // The gate holds the refresh after it has been asked for, which gives the test a steady moment
    // between request and result.
    engine.refreshed.closed = true;
    services->settings.setAiEnhancementEnabled(true);
    AIAutomationSettingsView::Services with = services->view();
    // The fake engine takes the place of the real one, while the other services stay real. The
    // order follows the fields of Services.
    view = std::make_unique<AIAutomationSettingsView>(AIAutomationSettingsView::Services { with.settings, engine,
        with.localProvider, with.onDeviceProvider, with.triggerWordRules, with.powerModes, with.network });
    // Showing the tab asks for nothing.
    EXPECT_TRUE(engine.calls.isEmpty());

    view->localEnhancementToggle()->click();
    EXPECT_EQ(engine.calls, QStringList { "AIEnhancementEngine.refreshAvailableModels()" });
    // The gate is still closed, so the picker must show the old two models, neither an empty list
    // nor a guess at the new one.
    EXPECT_EQ(pickerTitles(),
        (QStringList { "Sayloren Hosted · Free (Recommended)", "Fast · Free (your key) — Groq Llama 70B" }));
    engine.refreshed.open();
    ASSERT_TRUE(waitUntil([&] { return engine.models == engine.modelsAfterRefresh; }));
    // Groq has gone and the local model has come in. It is disabled because the real local
    // provider decides that, and no tool was installed in this test.
    EXPECT_EQ(pickerTitles(),
        (QStringList { "Sayloren Hosted · Free (Recommended)", "Local · Ollama (no network) (disabled)" }));
}

TEST_F(AIAutomationSettingsViewTest, TheLocalModelFieldIsNamedToAssistiveTools)
{
    services->settings.setAiEnhancementEnabled(true);
    services->settings.setSelectedEnhancementModel(QStringLiteral("ollama-local"));
    open();
    QAccessibleInterface* readOut = QAccessible::queryAccessibleInterface(view->localModelField());
    ASSERT_NE(readOut, nullptr);
    // The name is what a screen reader announces for the field, as distinct from the model name
    // typed into it.
    EXPECT_EQ(readOut->text(QAccessible::Name), "Ollama model");
}

TEST_F(AIAutomationSettingsViewTest, PowerModeSwitchesGoThroughTheManager)
{
    services->powerModes.setEnabled(false);
    open();
    EXPECT_FALSE(view->powerModesToggle()->isChecked());
    // Automatic switching means nothing without power modes, so its switch is disabled until they
    // are on.
    EXPECT_FALSE(view->autoSwitchToggle()->isEnabled());

    view->powerModesToggle()->click();
    EXPECT_TRUE(services->powerModes.isEnabled());
    EXPECT_TRUE(view->autoSwitchToggle()->isEnabled());
    view->autoSwitchToggle()->click();
    // One click turns it off, so it was on beforehand even though power modes were off.
    EXPECT_FALSE(services->powerModes.isAutoSwitchEnabled());

    restart();
    // Both values now differ from those set or found at the start, so the restart must have loaded
    // them from storage.
    EXPECT_TRUE(services->powerModes.isEnabled());
    EXPECT_FALSE(services->powerModes.isAutoSwitchEnabled());
}

TEST_F(AIAutomationSettingsViewTest, RulesAreSwitchedOffDeletedAndResetAtOnce)
{
    open();
    const QList<TriggerWordRule> defaults = TriggerWordRules::defaultRules();
    ASSERT_EQ(view->ruleTitles().size(), defaults.size());
    EXPECT_EQ(view->ruleTitles().first(), "\"fix this\"");
    // Shows that the phrase matches while the rule is on; without this the later failure to match
    // would prove nothing.
    ASSERT_TRUE(dictate(QStringLiteral("fix this teh text")).matchedRule.has_value());

    // Switched off, the rule no longer applies to the next dictation, and stays off after a restart.
    QCheckBox* fix = view->ruleSwitch(defaults.first().id);
    ASSERT_NE(fix, nullptr);
    fix->click();
    EXPECT_FALSE(services->rules.rules().first().isEnabled);
    // Its neighbour is still on, so the click reached one rule and not the whole list.
    EXPECT_TRUE(services->rules.rules().at(1).isEnabled);
    EXPECT_FALSE(dictate(QStringLiteral("fix this teh text")).matchedRule.has_value());
    // The row stayed: a keyboard user's focus is not lost to a rebuilt list.
    EXPECT_EQ(view->ruleSwitch(defaults.first().id), fix);

    view->deleteRuleButton(defaults.at(1).id)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->ruleTitles().size(), defaults.size() - 1);
    EXPECT_FALSE(view->ruleTitles().contains("\"summarize\""));

    restart();
    EXPECT_FALSE(services->rules.rules().first().isEnabled);
    // The deletion was stored too: one rule fewer than the built-in set, and the first one still
    // off.
    EXPECT_EQ(services->rules.rules().size(), defaults.size() - 1);

    open();
    EXPECT_FALSE(view->ruleSwitch(defaults.first().id)->isChecked());
    for (const TriggerWordRule& rule : services->rules.rules()) {
        view->deleteRuleButton(rule.id)->click();
        // Events run after each deletion, so the list has caught up before the next button is
        // looked up by id.
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(view->ruleTitles().isEmpty());
    EXPECT_TRUE(view->emptyRulesLabel()->isVisibleTo(view.get()));
    EXPECT_EQ(view->emptyRulesLabel()->text(), "No rules configured. Click Add Rule to create one.");
    EXPECT_TRUE(view->resetRulesButton()->isVisibleTo(view.get()));

    // Reset asks nothing and brings back the built-in rules.
    ASSERT_TRUE(services->rules.addRule(QStringLiteral("mine"), QStringLiteral("My prompt."), true, false));
    view->resetRulesButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->findChildren<QMessageBox*>().isEmpty());
    // Comparing whole lists covers several things at once: the added rule is gone, the deleted
    // ones are back in their old order, and the first one is on again.
    EXPECT_EQ(services->rules.rules(), defaults);
    EXPECT_EQ(view->ruleTitles().size(), defaults.size());
    EXPECT_FALSE(view->emptyRulesLabel()->isVisibleTo(view.get()));
}

TEST_F(AIAutomationSettingsViewTest, AThemeChangeRedrawsTheRulesWithoutTakingTheFocus)
{
    open();
    view->activateWindow();
    // Qt reports a focus widget only for the active window, and activation may come later, so it
    // is awaited before the focus is set.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
    // The id is kept instead of the switch, because a redraw may replace the widget; the check
    // below looks the switch up again.
    const QUuid second = services->rules.rules().at(1).id;
    view->ruleSwitch(second)->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), view->ruleSwitch(second));

    const ScopedPalette dark(ScopedPalette::dark());
    // Palette changes reach widgets as events, so the redraw has to run before the focus is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), view->ruleSwitch(second));
}

TEST_F(AIAutomationSettingsViewTest, RowsOfRulesThatShareAnIdShowTheirOwnSwitch)
{
    // A stored list may hold one id twice: a switch changes the first rule with that id, and every
    // row then shows the state of its own rule.
    TriggerWordRule first = TriggerWordRules::defaultRules().first();
    // The copy keeps the id, and only the phrase is changed to tell the two rules apart.
    TriggerWordRule twin = first;
    twin.triggerPhrase = QStringLiteral("twin");
    // The list is written straight to storage in its saved form; the restart that follows makes
    // the rules load it.
    UserDefaults::standard().setData(TriggerWordRules::defaultsKey,
        QJsonDocument(TriggerWordRules::encodeRules({ first, twin })).toJson(QJsonDocument::Compact));
    restart();
    open();
    QList<QCheckBox*> switches;
    // A lookup by id could return only one of the two switches, so both are collected through the
    // id stored on each checkbox.
    for (QCheckBox* box : view->findChildren<QCheckBox*>())
        if (box->property("ruleId").toUuid() == first.id)
            switches.append(box);
    ASSERT_EQ(switches.size(), 2);

    // Both rules start on. Clicking the second row turns the first rule off and leaves the twin
    // on, so the first switch must become unchecked, and the second, which the click has just
    // unchecked, must be checked again.
    switches.at(1)->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(services->rules.rules().size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(switches.at(i)->isChecked(), services->rules.rules().at(i).isEnabled) << i;
}

TEST_F(AIAutomationSettingsViewTest, TheAddRuleSheetKeepsItsFieldsAndAddsTrimmedRules)
{
    open();
    view->addRuleButton()->click();
    AddTriggerRuleSheet* sheet = view->addRuleSheet();
    ASSERT_NE(sheet, nullptr);
    // The sheet blocks its parent window without blocking the caller: the click returns while the
    // sheet is open, which lets the test go on to work with it.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->removeTriggerToggle()->isChecked());
    EXPECT_TRUE(sheet->forceAIToggle()->isChecked());
    EXPECT_FALSE(sheet->addButton()->isEnabled());

    // Cancelled, the texts and switches come back the next time.
    type(sheet->phraseField(), QStringLiteral("  Bullet Points  "));
    sheet->promptEditor()->setFocus();
    type(sheet->promptEditor(), QStringLiteral(" Make <ul> bullets. "));
    sheet->forceAIToggle()->click();
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    sheet->cancelButton()->click();
    // The sheet may close a little later. Waiting until the view has let go of it ensures that the
    // next click opens a new one and that the old pointer is not used again.
    ASSERT_TRUE(waitUntil([&] { return view->addRuleSheet() == nullptr; }));
    EXPECT_EQ(services->rules.rules().size(), TriggerWordRules::defaultRules().size());
    view->addRuleButton()->click();
    sheet = view->addRuleSheet();
    ASSERT_NE(sheet, nullptr);
    // The draft keeps the text as typed, outer spaces included; trimming happens when the rule is
    // added.
    EXPECT_EQ(sheet->phraseField()->text(), "  Bullet Points  ");
    EXPECT_EQ(sheet->promptEditor()->toPlainText(), " Make <ul> bullets. ");
    // Switched off before the sheet was cancelled, so the switches are part of the draft as well.
    EXPECT_FALSE(sheet->forceAIToggle()->isChecked());
    const QImage image = sheet->grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("settings-automation-add-rule")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));

    // Added trimmed, letter case kept, enabled, with the sheet's switches; the texts start empty again.
    sheet->addButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->addRuleSheet() == nullptr; }));
    // A new rule goes to the end of the list, after the built-in ones.
    const TriggerWordRule added = services->rules.rules().last();
    EXPECT_EQ(added.triggerPhrase, "Bullet Points");
    EXPECT_EQ(added.enhancementPrompt, "Make <ul> bullets.");
    EXPECT_TRUE(added.isEnabled);
    EXPECT_TRUE(added.removeTriggerFromOutput);
    EXPECT_FALSE(added.activateAI);
    EXPECT_EQ(view->ruleTitles().last(), "\"Bullet Points\"");
    // The spoken text is in lower case and the rule is not, so matching ignores case while the
    // stored phrase keeps it.
    EXPECT_EQ(dictate(QStringLiteral("bullet points milk eggs")).overridePrompt, QStringLiteral("Make <ul> bullets."));

    // White space alone enables Add, which then adds nothing and closes the sheet.
    view->addRuleButton()->click();
    sheet = view->addRuleSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->phraseField()->text(), "");
    // Only the texts are cleared after a rule is added; the switch stays as it was last set.
    EXPECT_FALSE(sheet->forceAIToggle()->isChecked());
    type(sheet->phraseField(), QStringLiteral("   "));
    sheet->promptEditor()->setFocus();
    type(sheet->promptEditor(), QStringLiteral("anything"));
    ASSERT_TRUE(sheet->addButton()->isEnabled());
    sheet->addButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->addRuleSheet() == nullptr; }));
    // The one extra rule is the one added earlier; the phrase of three spaces trims to nothing and
    // adds none.
    EXPECT_EQ(services->rules.rules().size(), TriggerWordRules::defaultRules().size() + 1);
    // The draft is cleared even though no rule came of it, so the spaces do not return the next
    // time.
    EXPECT_EQ(view->ruleDraft().phrase, "");
    EXPECT_EQ(view->ruleDraft().prompt, "");
}

TEST_F(AIAutomationSettingsViewTest, TheTabFitsTheSettingsWindowAtItsSmallestSize)
{
    // The widest content the tab can hold: every model offered, the endpoint's rows shown. The settings
    // window has no sideways scroll bar, so whatever is wider than its pane is cut off.
    services->settings.setAiEnhancementEnabled(true);
    services->settings.setLocalEnhancementEnabled(true);
    services->settings.setCustomEndpointEnabled(true);
    NotificationCenter notifications;
    SettingsView window(
        SettingsTab::automation, notifications, nullptr, [this](SettingsTab, QWidget* parent) -> QWidget* {
            // The window passes in a parent, which then owns the tab, so the test finds it through
            // the window and does not use the fixture's own view.
            return new AIAutomationSettingsView(services->view(), parent);
        });
    window.resize(window.minimumSize());
    window.show();
    awaitRefresh(true);
    auto* tab = window.findChild<AIAutomationSettingsView*>();
    ASSERT_NE(tab, nullptr);
    // Confirms that each model is in the picker, since a missing long title could make the tab
    // narrower and let the width checks pass for the wrong reason.
    for (EnhancementModel model : EnhancementModels::allCases())
        ASSERT_GE(tab->modelPicker()->findData(EnhancementModels::rawValue(model)), 0);
    QScrollArea* pane = nullptr;
    for (QScrollArea* area : window.findChildren<QScrollArea*>())
        if (area->widget() && area->widget()->isAncestorOf(tab))
            pane = area;
    ASSERT_NE(pane, nullptr);
    EXPECT_LE(pane->widget()->width(), pane->viewport()->width());
    const QWidget* lastPreset = tab->endpointSection()->presetButtons().last();
    // Also checks one of the endpoint's rows by itself, as a button can stick out of its parent
    // without making the content wider. The mapped point is just past the button's last pixel, so
    // being equal to the viewport's width still fits.
    EXPECT_LE(lastPreset->mapTo(pane->viewport(), QPoint(lastPreset->width(), 0)).x(), pane->viewport()->width());
}

TEST_F(AIAutomationSettingsViewTest, TheTabIsDrawn)
{
    services->settings.setAiEnhancementEnabled(true);
    services->settings.setSelectedEnhancementModel(QStringLiteral("gemini-2.5-flash"));
    // Turning the endpoint on opens its detail rows, so the picture includes them.
    services->settings.setCustomEndpointEnabled(true);
    open();
    EXPECT_TRUE(view->endpointSection()->details()->isVisibleTo(view.get()));
    const QImage image = view->grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("settings-automation")).isEmpty());
    // A plain check that something was painted; it does not compare the picture with a stored one.
    EXPECT_FALSE(ViewImages::isBlank(image));
}

} // namespace
