/*
 * Describes the status menu as plain MenuEntry data built from one Inputs snapshot, without
 * widgets and without acting on anything. entries() picks the items for the selected tab, and the
 * builders above it put each submenu together from the small factories at the top. What a click
 * means is carried by the entry's command and, where one command serves several items, by its
 * argument: a model id, a device id, a language code or a transcript. Check marks are fixed when
 * the entries are built, so a changed setting shows only in a list built anew.
 */
#include "ui/menubar/RootMenuModel.h"

#include "core/TextMetrics.h"

namespace RootMenuModel {

namespace {

// The base of the clickable items, toggles included. The argument is left unset, so a caller whose
// command needs one must fill it in afterwards.
MenuEntry action(const QString& title, MenuCommand command, const QString& symbol = {})
{
    MenuEntry entry;
    entry.title = title;
    entry.command = command;
    entry.symbol = symbol;
    entry.enabled = true;
    return entry;
}

MenuEntry toggle(const QString& title, MenuCommand command, bool on, const QString& symbol = {})
{
    MenuEntry entry = action(title, command, symbol);
    entry.checkable = true;
    entry.checked = on;
    return entry;
}

// A header or placeholder: shown, never chosen.
MenuEntry label(const QString& title)
{
    MenuEntry entry;
    entry.title = title;
    return entry;
}

MenuEntry separator()
{
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::separator;
    return entry;
}

// The submenu's own title starts out the same as the item's; aiCleanupItem() replaces it
// afterwards.
MenuEntry submenu(const QString& title, const QString& symbol, QList<MenuEntry> children)
{
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::submenu;
    entry.title = title;
    entry.submenuTitle = title;
    entry.symbol = symbol;
    entry.enabled = true;
    entry.children = std::move(children);
    return entry;
}

} // namespace

// Built on first use and kept for the rest of the run, so the returned reference stays valid. The
// codes are compared exactly with the preferred language: a setting of "en" would check neither
// English entry.
const QList<MenuLanguage>& menuLanguages()
{
    static const QList<MenuLanguage> languages = {
        { QStringLiteral("en-US"), QStringLiteral("English (US)") },
        { QStringLiteral("en-GB"), QStringLiteral("English (UK)") },
        { QStringLiteral("es-ES"), QStringLiteral("Spanish") },
        { QStringLiteral("fr-FR"), QStringLiteral("French") },
        { QStringLiteral("de-DE"), QStringLiteral("German") },
        { QStringLiteral("ja-JP"), QStringLiteral("Japanese") },
        { QStringLiteral("zh-CN"), QStringLiteral("Chinese (Mandarin)") },
        { QStringLiteral("hi-IN"), QStringLiteral("Hindi") },
        { QStringLiteral("pt-BR"), QStringLiteral("Portuguese") },
        { QStringLiteral("it-IT"), QStringLiteral("Italian") },
        { QStringLiteral("ar-SA"), QStringLiteral("Arabic") },
    };
    return languages;
}

// Makes a one-line menu title of a transcript. Line breaks become spaces before trimming, so
// "\nHello\nworld\n" gives "Hello world" and a text of line breaks alone gives "(Empty)".
QString recentDictationTitle(const QString& text)
{
    QString line = text;
    line.replace(u'\n', u' ');
    line = TextMetrics::trimmed(line);
    if (line.isEmpty())
        return QStringLiteral("(Empty)");
    // Counts graphemes, not QChars, so an emoji or accented letter made of several code units is
    // not split. A text of exactly kRecentTitleLength stays whole; a longer one keeps that many
    // and gains the ellipsis.
    if (TextMetrics::graphemeCount(line) > kRecentTitleLength)
        return TextMetrics::graphemePrefix(line, kRecentTitleLength) + QStringLiteral("…");
    return line;
}

MenuEntry modelItem(const Inputs& inputs)
{
    // Until a current model is known, the check mark falls back to the default model's id.
    const QString currentId = inputs.currentModel ? inputs.currentModel->id : inputs.defaultModelId;
    // The split keeps the order of the available models within each group. A model of neither
    // category is left out of the menu.
    QList<AIModel> local;
    QList<AIModel> cloud;
    for (const AIModel& model : inputs.availableModels) {
        if (model.category == ModelCategory::local)
            local << model;
        else if (model.category == ModelCategory::cloud)
            cloud << model;
    }

    QList<MenuEntry> items { label(QStringLiteral("On-Device Models")) };
    for (const AIModel& model : local) {
        // Built-in is tested first, so such a model never reads "Download", even when its id is
        // not among the usable ones. A local model that is not built in reads "Ready" if its id is
        // in usableModelIds and "Download" otherwise.
        const QString suffix = model.isBuiltIn         ? QStringLiteral("Built-in")
            : inputs.usableModelIds.contains(model.id) ? QStringLiteral("Ready")
                                                       : QStringLiteral("Download");
        // The built-in recogniser carries the program's own icon.
        MenuEntry item = toggle(model.name + QStringLiteral(" — ") + suffix, MenuCommand::selectModel,
            model.id == currentId, model.isBuiltIn ? QStringLiteral("AppIcon") : QStringLiteral("cpu"));
        // The id identifies the model, since the title also holds the suffix and changes with it.
        item.argument = model.id;
        items << item;
    }
    // Without cloud models the heading and its separator are left out too, and the separator
    // before the last item follows the local models directly.
    if (!cloud.isEmpty()) {
        items << separator() << label(QStringLiteral("Cloud Models (BYO API Key)"));
        for (const AIModel& model : cloud) {
            MenuEntry item
                = toggle(model.name, MenuCommand::selectModel, model.id == currentId, QStringLiteral("cloud"));
            item.argument = model.id;
            items << item;
        }
    }
    items << separator()
          << action(QStringLiteral("Manage AI Models & Keys…"), MenuCommand::openSettingsModels,
                 QStringLiteral("slider.horizontal.below.rectangle"));
    return submenu(QStringLiteral("Transcription Model"), QStringLiteral("cpu"), items);
}

MenuEntry microphoneItem(const Inputs& inputs)
{
    QList<MenuEntry> items;
    for (const AudioDevice& device : inputs.inputDevices) {
        // A device in use is matched by id, even if another is the system default. With none in
        // use, the system default device gets the check mark.
        const bool checked = inputs.currentInputDevice ? device.id == inputs.currentInputDevice->id : device.isDefault;
        MenuEntry item = toggle(device.isDefault ? device.name + QStringLiteral(" (System Default)") : device.name,
            MenuCommand::selectMicrophone, checked, device.icon);
        item.argument = device.id;
        items << item;
    }
    // Keeps the submenu from opening empty when no input device is listed.
    if (items.isEmpty())
        items << label(QStringLiteral("System Default Microphone"));
    MenuEntry entry = submenu(QStringLiteral("Microphone Input"), QStringLiteral("mic"), items);
    return entry;
}

MenuEntry languageItem(const Inputs& inputs)
{
    QList<MenuEntry> items { toggle(QStringLiteral("Auto-Detect Language (Multilingual)"),
                                 MenuCommand::toggleAutoDetectLanguage, inputs.autoDetectLanguage,
                                 QStringLiteral("sparkles")),
        separator() };
    for (const MenuLanguage& language : menuLanguages()) {
        // While auto-detection is on, no language is checked, whatever is preferred. With "de-DE"
        // preferred, German is checked only once auto-detection is off.
        MenuEntry item = toggle(language.title, MenuCommand::selectLanguage,
            !inputs.autoDetectLanguage && inputs.preferredLanguage == language.code);
        item.argument = language.code;
        items << item;
    }
    items << separator()
          << action(QStringLiteral("Speech & Translation Settings…"), MenuCommand::openSettingsSpeech,
                 QStringLiteral("globe"));
    return submenu(QStringLiteral("Dictation Language"), QStringLiteral("globe"), items);
}

MenuEntry aiCleanupItem(const Inputs& inputs)
{
    // The two check marks are independent: translation can show as on while clean-up is off.
    MenuEntry entry = submenu(QStringLiteral("AI Cleanup & Shortcuts"), QStringLiteral("wand.and.stars"),
        { toggle(QStringLiteral("Enable AI Cleanup & Formatting"), MenuCommand::toggleAIEnhancement,
              inputs.aiEnhancementEnabled, QStringLiteral("sparkles")),
            toggle(QStringLiteral("Translate Dictation to English"), MenuCommand::toggleTranslateToEnglish,
                inputs.translateToEnglish, QStringLiteral("character.bubble")),
            separator(),
            action(QStringLiteral("Configure Prompts & Automation…"), MenuCommand::openSettingsAutomation,
                QStringLiteral("bolt.fill")),
            action(QStringLiteral("Configure Keyboard Shortcuts…"), MenuCommand::openSettingsHotkeys,
                QStringLiteral("keyboard")) });
    // Its submenu keeps the title of what it switches.
    entry.submenuTitle = QStringLiteral("AI Enhancement");
    return entry;
}

MenuEntry recentDictationsItem(const Inputs& inputs)
{
    QList<MenuEntry> items;
    if (inputs.historyTexts.isEmpty()) {
        items << label(QStringLiteral("No dictations recorded yet"));
    } else {
        items << label(QStringLiteral("Click any transcript to copy"));
        // Takes the texts from the front in the order given; mid() simply returns fewer when the
        // history is shorter than kRecentDictationCount.
        for (const QString& text : inputs.historyTexts.mid(0, kRecentDictationCount)) {
            MenuEntry item
                = action(recentDictationTitle(text), MenuCommand::copyHistoryItem, QStringLiteral("doc.on.doc"));
            // The title may be shortened and has lost its line breaks, so the whole transcript
            // travels as the argument. Copying then needs no lookup in a history that may have
            // changed since the menu was built.
            item.argument = text;
            item.toolTip = text;
            items << item;
        }
        items << separator()
              << action(QStringLiteral("Open Full History…"), MenuCommand::openHistory,
                     QStringLiteral("clock.arrow.circlepath"));
    }
    return submenu(QStringLiteral("Recent Dictations"), QStringLiteral("clock.arrow.circlepath"), items);
}

QString tasksTitle(qsizetype openTaskCount)
{
    const QString title = QStringLiteral("Tasks & Commitments");
    // A count of 3 gives "Tasks & Commitments (3)"; zero leaves the title bare.
    return openTaskCount > 0 ? title + QStringLiteral(" (%1)").arg(openTaskCount) : title;
}

QList<MenuEntry> navigationItems(const Inputs& inputs)
{
    // Fixed items in a fixed order; only the tasks title depends on the inputs.
    return {
        action(QStringLiteral("Open Sayloren Dashboard"), MenuCommand::openDashboardHome,
            QStringLiteral("rectangle.grid.1x2")),
        action(
            QStringLiteral("Sayloren Profile"), MenuCommand::openSaylorenProfile, QStringLiteral("brain.head.profile")),
        action(tasksTitle(inputs.openTaskCount), MenuCommand::openTasks, QStringLiteral("checklist")),
        action(QStringLiteral("Voice Notes"), MenuCommand::openNotes, QStringLiteral("note.text")),
        action(
            QStringLiteral("Custom Dictionary"), MenuCommand::openDictionary, QStringLiteral("character.book.closed")),
        action(
            QStringLiteral("Share Progress Card…"), MenuCommand::openShareCard, QStringLiteral("square.and.arrow.up")),
    };
}

QList<MenuEntry> appItems(const Inputs& inputs)
{
    MenuEntry settings
        = action(QStringLiteral("Settings…"), MenuCommand::openSettingsGeneral, QStringLiteral("gearshape"));
    // Qt maps Qt::CTRL to the Command key on macOS, so this shortcut and the one for quitting
    // follow the platform's custom there.
    settings.shortcut = QKeySequence(Qt::CTRL | Qt::Key_Comma);
    MenuEntry quit = action(QStringLiteral("Quit Sayloren"), MenuCommand::quit, QStringLiteral("xmark.rectangle"));
    quit.shortcut = QKeySequence(Qt::CTRL | Qt::Key_Q);
    return {
        action(QStringLiteral("Check for Updates…"), MenuCommand::checkForUpdates,
            QStringLiteral("arrow.triangle.2.circlepath.circle")),
        settings,
        action(QStringLiteral("About Sayloren (v") + inputs.appVersion + u')', MenuCommand::openAbout,
            QStringLiteral("info.circle")),
        quit,
    };
}

QList<MenuEntry> entries(const Inputs& inputs)
{
    // Only the overview gets the full menu, in three groups parted by separators: dictation
    // submenus, navigation, application items. The controls tab has no entries. The recent tab has
    // the dictations submenu alone, and nothing while the history is empty, so the "No dictations
    // recorded yet" placeholder appears only under the overview.
    switch (inputs.selectedTab) {
    case SaylorenMenuCardTab::overview:
        return QList<MenuEntry> { modelItem(inputs), microphoneItem(inputs), languageItem(inputs),
            aiCleanupItem(inputs), recentDictationsItem(inputs), separator() }
        + navigationItems(inputs) + QList<MenuEntry> { separator() } + appItems(inputs);
    case SaylorenMenuCardTab::controls:
        return {};
    case SaylorenMenuCardTab::recent:
        if (inputs.historyTexts.isEmpty())
            return {};
        return { recentDictationsItem(inputs) };
    }
    return {};
}

} // namespace RootMenuModel
