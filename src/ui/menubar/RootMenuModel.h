#pragma once

#include "core/AIModel.h"
#include "services/audio/AudioDevice.h"
#include "ui/menubar/SaylorenMenuPresentationState.h"

#include <QKeySequence>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// What an item of the status menu does when chosen; `none` for headers and placeholders.
enum class MenuCommand
{
    none,
    selectModel,
    selectMicrophone,
    toggleAutoDetectLanguage,
    selectLanguage,
    toggleAIEnhancement,
    toggleTranslateToEnglish,
    copyHistoryItem,
    openDashboardHome,
    openHistory,
    openNotes,
    openDictionary,
    openShareCard,
    openSaylorenProfile,
    openTasks,
    openSettingsGeneral,
    openSettingsSpeech,
    openSettingsHotkeys,
    openSettingsModels,
    openSettingsAutomation,
    openAbout,
    checkForUpdates,
    quit,
};

// One item of the status menu, as decided before any widget is made. Texts are plain: the menu
// doubles '&' and escapes the tooltip when it shows them.
struct MenuEntry
{
    enum class Kind
    {
        item,
        separator,
        submenu,
    };

    Kind kind = Kind::item;
    QString title;
    MenuCommand command = MenuCommand::none;
    // The value the command acts on: a model id, a device id, a language code or a dictation's text.
    QString argument;
    QString toolTip;
    // A symbol name for SymbolIcon; empty for none.
    QString symbol;
    QKeySequence shortcut;
    bool enabled = false;
    // Whether the item shows a check mark at all, and whether it is on.
    bool checkable = false;
    bool checked = false;
    // A submenu's own title and items.
    QString submenuTitle;
    QList<MenuEntry> children;

    bool operator==(const MenuEntry&) const = default;
};

// The status menu below its card: which items, submenus, titles, check marks and enabled states, from
// the values the services hold when the menu opens or the card's tab changes.
namespace RootMenuModel {

struct MenuLanguage
{
    QString code;
    QString title;
};

struct Inputs
{
    SaylorenMenuCardTab selectedTab = SaylorenMenuCardTab::overview;
    // The catalog in display order, and the ids of the models that can be used now.
    QList<AIModel> availableModels;
    QSet<QString> usableModelIds;
    std::optional<AIModel> currentModel;
    // Stands for the current model while there is none.
    QString defaultModelId;
    QList<AudioDevice> inputDevices;
    std::optional<AudioDevice> currentInputDevice;
    bool autoDetectLanguage = false;
    QString preferredLanguage;
    bool aiEnhancementEnabled = false;
    bool translateToEnglish = false;
    // The texts of the newest dictations, newest first; more than kRecentDictationCount are not shown.
    QStringList historyTexts;
    QString appVersion;
    // How many tasks are still open; the tasks item counts them.
    qsizetype openTaskCount = 0;
};

// Dictations the recent submenu lists at most, and the characters of a title before it is cut.
constexpr int kRecentDictationCount = 8;
constexpr int kRecentTitleLength = 48;

const QList<MenuLanguage>& menuLanguages();

// The items below the card and its separator.
QList<MenuEntry> entries(const Inputs& inputs);

MenuEntry modelItem(const Inputs& inputs);
MenuEntry microphoneItem(const Inputs& inputs);
MenuEntry languageItem(const Inputs& inputs);
MenuEntry aiCleanupItem(const Inputs& inputs);
MenuEntry recentDictationsItem(const Inputs& inputs);
QList<MenuEntry> navigationItems(const Inputs& inputs);
// "Tasks & Commitments", with the open tasks counted in brackets when there are any.
QString tasksTitle(qsizetype openTaskCount);
QList<MenuEntry> appItems(const Inputs& inputs);

// A dictation as one line of at most 48 characters, or "(Empty)".
QString recentDictationTitle(const QString& text);

} // namespace RootMenuModel
