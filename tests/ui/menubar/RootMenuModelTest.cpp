/*
 * Checks the menu below the card as plain data: a set of inputs goes in and a list of entries
 * comes out, with no menu on screen. Most tests turn the entries into one line of text each and
 * compare whole lists, so order, check marks and separators are covered together. Commands,
 * arguments and symbols do not show in those lines and are checked by index. The last test walks
 * the entire tree and draws every symbol it names.
 */
#include "ui/menubar/RootMenuModel.h"

#include "services/audio/CaptureAudioManager.h"
#include "support/QtPrinters.h"
#include "support/ViewImages.h"
#include "support/fakes/FakeModelManager.h"
#include "ui/common/SymbolIcon.h"

#include <QIcon>
#include <QImage>
#include <functional>
#include <gtest/gtest.h>

using namespace RootMenuModel;

namespace {

// An entry as one line: "[x]" checked, "[ ]" checkable and off, "(off)" disabled, "---" a separator,
// ">" a submenu.
QString line(const MenuEntry& entry)
{
    // A separator is finished here, so whatever its other fields hold can't reach the text.
    if (entry.kind == MenuEntry::Kind::separator)
        return QStringLiteral("---");
    QString text;
    // The marks come in a fixed order: check box, "(off)", title, ">". The expected strings in the
    // tests rely on it.
    if (entry.checkable)
        text += entry.checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
    if (!entry.enabled)
        text += QStringLiteral("(off) ");
    text += entry.title;
    if (entry.kind == MenuEntry::Kind::submenu)
        text += QStringLiteral(" >");
    return text;
}

QStringList lines(const QList<MenuEntry>& entries)
{
    QStringList result;
    for (const MenuEntry& entry : entries)
        result << line(entry);
    return result;
}

// The connection type and the icon are the same for every device; the tests that use this vary the
// id, the name and which device is the default.
AudioDevice device(const QString& id, const QString& name, bool isDefault)
{
    return { id, name, QStringLiteral("USB"), QStringLiteral("mic.badge.plus"), isDefault };
}

} // namespace

TEST(RootMenuModelTest, TheOverviewTabListsTheSubmenusNavigationAndApplicationItems)
{
    // The history and the device and model lists are left empty, and the submenus are still
    // listed.
    Inputs inputs;
    inputs.appVersion = QStringLiteral("1.4.2");
    const QList<MenuEntry> entries = RootMenuModel::entries(inputs);
    EXPECT_EQ(lines(entries),
        (QStringList { "Transcription Model >", "Microphone Input >", "Dictation Language >",
            "AI Cleanup & Shortcuts >", "Recent Dictations >", "---", "Open Sayloren Dashboard", "Sayloren Profile",
            "Tasks & Commitments", "Voice Notes", "Custom Dictionary", "Share Progress Card…", "---",
            "Check for Updates…", "Settings…", "About Sayloren (v1.4.2)", "Quit Sayloren" }));
    // Indexes count the separators too: with those at 5 and 12, "Settings…" is 14 and "Quit
    // Sayloren" is 16.
    EXPECT_EQ(entries[14].shortcut, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(entries[16].shortcut, QKeySequence(Qt::CTRL | Qt::Key_Q));
    // A submenu's own heading can differ from the title of the item that opens it, as it does
    // here; for the language both are the same.
    EXPECT_EQ(entries[3].submenuTitle, "AI Enhancement");
    EXPECT_EQ(entries[2].submenuTitle, "Dictation Language");
}

TEST(RootMenuModelTest, TheTasksItemCountsTheOpenTasks)
{
    const struct
    {
        qsizetype open;
        const char* title;
    } cases[] = { { 0, "Tasks & Commitments" }, { 1, "Tasks & Commitments (1)" }, { 3, "Tasks & Commitments (3)" },
        { 1200, "Tasks & Commitments (1200)" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open);
        Inputs inputs;
        inputs.openTaskCount = c.open;
        // value() gives a default entry when the list is too short, so a missing item fails the
        // comparison instead of reading past the end.
        EXPECT_EQ(RootMenuModel::entries(inputs).value(8).title, c.title);
        EXPECT_EQ(RootMenuModel::entries(inputs).value(8).command, MenuCommand::openTasks);
    }
}

TEST(RootMenuModelTest, EachTabDecidesTheItemsBelowTheCard)
{
    struct Case
    {
        SaylorenMenuCardTab tab;
        QStringList history;
        QStringList expected;
    };
    // The controls tab adds nothing even when there is a history, and the recent tab offers its
    // submenu only when there is one.
    const Case cases[] = {
        { SaylorenMenuCardTab::controls, { "hello" }, {} },
        { SaylorenMenuCardTab::recent, { "hello" }, { "Recent Dictations >" } },
        { SaylorenMenuCardTab::recent, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SaylorenMenuCardTabs::rawValue(c.tab).toStdString() + " " + c.history.join(',').toStdString());
        Inputs inputs;
        inputs.selectedTab = c.tab;
        inputs.historyTexts = c.history;
        EXPECT_EQ(lines(RootMenuModel::entries(inputs)), c.expected);
    }
}

TEST(RootMenuModelTest, RecentDictationTitlesAreOneLineOfAtMost48Characters)
{
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");
    // The limit counts characters as a reader sees them, and the ellipsis comes on top of it: 49
    // letters become 48 and "…". 47 letters and the emoji are 48 characters in 51 UTF-16 units and
    // stay whole; with "b" behind them the cut falls after the emoji and never inside it. Line
    // breaks turn into spaces and the ends are trimmed, so a text of white space alone has nothing
    // left to show.
    const struct
    {
        QString text;
        QString title;
    } cases[] = {
        { QString(48, u'a'), QString(48, u'a') },
        { QString(49, u'a'), QString(48, u'a') + "…" },
        // One character of four UTF-16 units.
        { QString(47, u'a') + thumbs, QString(47, u'a') + thumbs },
        { QString(47, u'a') + thumbs + "b", QString(47, u'a') + thumbs + "…" },
        { "  \n \n  ", "(Empty)" },
        { "", "(Empty)" },
        { "first line\nsecond line", "first line second line" },
        { "\n  padded\n", "padded" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(recentDictationTitle(c.text), c.title);
    }
}

TEST(RootMenuModelTest, RecentDictationsShowTheEightNewestAndCopyTheWholeText)
{
    Inputs inputs;
    // One more than the menu shows, so the ninth has to be dropped. The history comes newest
    // first, which makes "dictation 1" the newest.
    for (int i = 1; i <= 9; ++i)
        inputs.historyTexts << QStringLiteral("dictation %1\nwith a second line").arg(i);
    const MenuEntry recent = recentDictationsItem(inputs);
    QStringList expected { "(off) Click any transcript to copy" };
    for (int i = 1; i <= 8; ++i)
        expected << QStringLiteral("dictation %1 with a second line").arg(i);
    expected << "---"
             << "Open Full History…";
    EXPECT_EQ(lines(recent.children), expected);
    // Entry 0 is the disabled hint, so the first dictation is entry 1. Its title is flattened to
    // one line, but the argument and the tool tip keep the full text with its line break.
    EXPECT_EQ(recent.children[1].command, MenuCommand::copyHistoryItem);
    EXPECT_EQ(recent.children[1].argument, inputs.historyTexts[0]);
    EXPECT_EQ(recent.children[1].toolTip, inputs.historyTexts[0]);
    EXPECT_EQ(recent.children.last().command, MenuCommand::openHistory);

    // An empty history leaves a single disabled line, without the hint, the separator or the link
    // to the full history.
    EXPECT_EQ(lines(recentDictationsItem(Inputs {}).children), QStringList { "(off) No dictations recorded yet" });
}

TEST(RootMenuModelTest, TheModelSubmenuListsOnDeviceThenCloudModelsAndChecksTheCurrentOne)
{
    const AIModel system = menuModel("apple-speech", "System Speech", ModelCategory::local, true);
    const AIModel tiny = menuModel("whisper-tiny", "Whisper Tiny", ModelCategory::local);
    const AIModel base = menuModel("whisper-base", "Whisper Base", ModelCategory::local);
    const AIModel nova = menuModel("deepgram-nova", "Deepgram Nova", ModelCategory::cloud);
    const AIModel soon = menuModel("future", "Future", ModelCategory::comingSoon);
    struct Case
    {
        const char* name;
        QList<AIModel> catalog;
        std::optional<AIModel> current;
        QStringList expected;
    };
    // The on-device heading stays even over an empty list, while the cloud heading needs at least
    // one cloud model. The model still to come is in the second catalog and appears nowhere. With
    // no current model the default is checked; a current one takes the mark.
    const Case cases[] = {
        { "empty catalog", {}, std::nullopt, { "(off) On-Device Models", "---", "Manage AI Models & Keys…" } },
        { "no cloud models: no cloud header", { system, tiny, base, soon }, std::nullopt,
            { "(off) On-Device Models", "[ ] System Speech — Built-in", "[ ] Whisper Tiny — Ready",
                "[x] Whisper Base — Download", "---", "Manage AI Models & Keys…" } },
        { "the current model wins over the default", { system, tiny, nova }, nova,
            { "(off) On-Device Models", "[ ] System Speech — Built-in", "[ ] Whisper Tiny — Ready", "---",
                "(off) Cloud Models (BYO API Key)", "[x] Deepgram Nova", "---", "Manage AI Models & Keys…" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs inputs;
        inputs.availableModels = c.catalog;
        // Decides the endings of the local models: the one listed here is "Ready", the other is
        // "Download". The built-in model says "Built-in" without being listed, and cloud models
        // have no ending.
        inputs.usableModelIds = { "whisper-tiny" };
        inputs.currentModel = c.current;
        inputs.defaultModelId = "whisper-base";
        const MenuEntry item = modelItem(inputs);
        EXPECT_EQ(item.title, "Transcription Model");
        EXPECT_EQ(lines(item.children), c.expected);
    }

    Inputs inputs;
    inputs.availableModels = { system, tiny, nova };
    const MenuEntry item = modelItem(inputs);
    // The entries are the on-device heading, two local models, a separator, the cloud heading and
    // then the cloud model, which puts the models at 1, 2 and 5.
    EXPECT_EQ(item.children[1].command, MenuCommand::selectModel);
    // The argument is the model's id, not the title shown.
    EXPECT_EQ(item.children[1].argument, "apple-speech");
    EXPECT_EQ(item.children[1].symbol, "AppIcon") << "the built-in recogniser carries our icon";
    EXPECT_EQ(item.children[2].symbol, "cpu");
    EXPECT_EQ(item.children[5].symbol, "cloud");
    EXPECT_EQ(item.children.last().command, MenuCommand::openSettingsModels);
}

TEST(RootMenuModelTest, TheMicrophoneSubmenuChecksTheCurrentDeviceElseTheDefault)
{
    const QList<AudioDevice> devices
        = { device("41", "USB Microphone", false), device("42", "Built-in Audio Analog Stereo", true) };
    struct Case
    {
        const char* name;
        QList<AudioDevice> devices;
        std::optional<AudioDevice> current;
        QStringList expected;
    };
    // Without devices one disabled line stands in for the list. "(System Default)" stays with the
    // default device even when another is chosen; only the check mark moves.
    const Case cases[] = {
        { "no devices", {}, std::nullopt, { "(off) System Default Microphone" } },
        { "no current device", devices, std::nullopt,
            { "[ ] USB Microphone", "[x] Built-in Audio Analog Stereo (System Default)" } },
        { "a chosen device", devices, devices[0],
            { "[x] USB Microphone", "[ ] Built-in Audio Analog Stereo (System Default)" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs inputs;
        inputs.inputDevices = c.devices;
        inputs.currentInputDevice = c.current;
        EXPECT_EQ(lines(microphoneItem(inputs).children), c.expected);
    }
    Inputs inputs;
    inputs.inputDevices = devices;
    // Taken by value, because the submenu it comes from is a temporary that is gone after this
    // statement.
    const MenuEntry first = microphoneItem(inputs).children.first();
    EXPECT_EQ(first.command, MenuCommand::selectMicrophone);
    EXPECT_EQ(first.argument, "41");
    EXPECT_EQ(first.symbol, "mic.badge.plus");
}

TEST(RootMenuModelTest, AutoDetectLeavesEveryLanguageUnchecked)
{
    for (const bool autoDetect : { true, false }) {
        SCOPED_TRACE(autoDetect);
        Inputs inputs;
        inputs.autoDetectLanguage = autoDetect;
        // Set in both rounds: with auto-detect on, the preference is still there but must not be
        // shown as checked.
        inputs.preferredLanguage = "fr-FR";
        const QList<MenuEntry> items = languageItem(inputs).children;
        // Two entries stand before the languages and two after them, which is why the first
        // language is at index 2.
        ASSERT_EQ(items.size(), 2 + menuLanguages().size() + 2);
        EXPECT_EQ(line(items[0]),
            autoDetect ? "[x] Auto-Detect Language (Multilingual)" : "[ ] Auto-Detect Language (Multilingual)");
        QStringList checked;
        for (const MenuEntry& item : items)
            if (item.command == MenuCommand::selectLanguage && item.checked)
                checked << item.argument;
        EXPECT_EQ(checked, autoDetect ? QStringList() : QStringList { "fr-FR" });
        EXPECT_EQ(items[2].title, "English (US)");
        EXPECT_EQ(items[2].argument, "en-US");
        EXPECT_EQ(items.last().command, MenuCommand::openSettingsSpeech);
    }
}

TEST(RootMenuModelTest, TheCleanupSubmenuShowsBothSwitches)
{
    Inputs inputs;
    // The translation switch keeps its starting value, so one list shows a switch that is on and
    // one that is off.
    inputs.aiEnhancementEnabled = true;
    EXPECT_EQ(lines(aiCleanupItem(inputs).children),
        (QStringList { "[x] Enable AI Cleanup & Formatting", "[ ] Translate Dictation to English", "---",
            "Configure Prompts & Automation…", "Configure Keyboard Shortcuts…" }));
}

TEST(RootMenuModelTest, EverySymbolTheMenuNamesHasOurDrawing)
{
    Inputs inputs;
    inputs.availableModels = { menuModel("apple-speech", "System Speech", ModelCategory::local, true),
        menuModel("whisper-tiny", "Whisper Tiny", ModelCategory::local),
        menuModel("deepgram-nova", "Deepgram Nova", ModelCategory::cloud) };
    // A microphone of every kind the capture tells apart.
    for (const QString& name :
        { "Built-in Audio", "AirPods Pro", "Bluetooth Headset", "USB Microphone", "HDMI Audio", "Some Other Input" }) {
        // The icon name comes from the classifier used for real devices, so a new kind of icon
        // there is tested once a name for it is in the list above.
        const CaptureAudioManager::DeviceClass kind = CaptureAudioManager::classifyDevice(name);
        inputs.inputDevices << AudioDevice { name, name, kind.type, kind.icon, false };
    }
    // One dictation is enough for the submenu to hold a real entry rather than its empty-history
    // line.
    inputs.historyTexts = { "hello" };
    QSet<QString> symbols;
    // A named std::function, since the lambda has to call itself to go down into the submenus.
    const std::function<void(const QList<MenuEntry>&)> collect = [&](const QList<MenuEntry>& entries) {
        for (const MenuEntry& entry : entries) {
            if (!entry.symbol.isEmpty())
                symbols.insert(entry.symbol);
            collect(entry.children);
        }
    };
    collect(RootMenuModel::entries(inputs));
    // Stops here if too few symbols were collected; the loop below would pass on an empty set
    // without having checked anything.
    ASSERT_GT(symbols.size(), 20);

    const QString theme = QIcon::themeName();
    // The theme name belongs to the whole process. It is emptied so the chosen desktop theme has
    // no part in the drawing, and put back at the end for the tests that follow.
    QIcon::setThemeName(QString());
    for (const QString& symbol : symbols) {
        SCOPED_TRACE(symbol.toStdString());
        // A symbol needs a drawing of its own, and that drawing must also put something visible
        // into 16 by 16 pixels.
        EXPECT_FALSE(SymbolIcon::resourcePath(symbol).isEmpty());
        const QImage drawn = SymbolIcon::icon(symbol).pixmap(QSize(16, 16)).toImage();
        EXPECT_FALSE(drawn.isNull());
        EXPECT_FALSE(ViewImages::isBlank(drawn));
    }
    // The checks in the loop use EXPECT, which carries on after a failure, so this line is still
    // reached. An ASSERT there would leave the function with the theme name empty.
    QIcon::setThemeName(theme);
}
