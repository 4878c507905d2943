/*
 * Drives a hotkey manager against fakes and checks three stages: how stored bindings are read and
 * repaired, when a tap for modifier keys is set up and fires, and what an action does once it is
 * triggered. Stored data, accessibility trust and a refused tap must be arranged before the
 * manager is created, because construction already acts on them. Key events enter through the fake
 * tap, or an action is called directly. Much of the work is queued on the event loop, so tests
 * turn it before they look at insertions, notices or flags.
 */
#include "services/hotkeys/MultiHotkeyManager.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/notices/NotificationManager.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/settings/AppSettings.h"
#include "services/text/ActiveBrowserInspector.h"
#include "services/text/TextPreparation.h"
#include "services/text/TranscriptChain.h"
#include "support/HistoryItems.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeBrowserTabReader.h"
#include "support/fakes/FakeEnhancementEngine.h"
#include "support/fakes/FakeEventTap.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeRecordsServices.h"
#include "support/fakes/FakeTextInsertionManager.h"
#include "support/fakes/FakeTextServices.h"
#include "support/fakes/FakeWorkspace.h"
#include "support/fakes/RecordingUserNotifications.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Action = MultiHotkeyManager::HotkeyAction;
using Trigger = MultiHotkeyManager::ModifierKeyTrigger;
using Binding = MultiHotkeyManager::HotkeyBinding;

// Builds one binding in its stored form with a new upper-case id. Without a trigger the field is
// absent, which is not the same as the stored word "None": an enabled binding with "None" gets a
// tap, one without the field does not.
QJsonObject binding(const QString& action, bool enabled, const std::optional<QString>& trigger = std::nullopt)
{
    QJsonObject object { { "id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() }, { "action", action },
        { "isEnabled", enabled } };
    if (trigger)
        object.insert("modifierTrigger", *trigger);
    return object;
}

// Holds the fakes and real services around one manager. Nothing is created by default, so a test
// can prepare storage and fakes first and then call create() or createWith().
class MultiHotkeyManagerTest : public testing::Test
{
protected:
    UserDefaults& defaults() { return UserDefaults::standard(); }

    MultiHotkeyManager& create()
    {
        // The old manager has to go before the new one is built. With the assignment alone, the
        // new one would be constructed while the old one still existed, and both would share the
        // fake tap and the storage.
        manager.reset();
        manager = std::make_unique<MultiHotkeyManager>(MultiHotkeyManager::Dependencies {
            defaults(),
            eventTap,
            accessibility,
            *settings,
            notifications,
            pasteboard,
            [this] { return &history; },
            [this] { return &insertion; },
            [this] { return &chain; },
            [this] { return &enhancement; },
            [this] { return powerModes.get(); },
            [this] { ++mainWindowRequests; },
        });
        return *manager;
    }

    MultiHotkeyManager& createWith(const QJsonArray& stored)
    {
        // Written before create(), since the manager reads its list while it is being constructed.
        defaults().setData(MultiHotkeyManager::storageKey, QJsonDocument(stored).toJson());
        return create();
    }

    QList<Binding> storedBindings()
    {
        // Missing data and data that cannot be decoded both give an empty list, so a comparison
        // with the manager's four bindings fails in either case.
        const auto data = defaults().data(MultiHotkeyManager::storageKey);
        return data ? MultiHotkeyManager::decodeBindings(*data).value_or(QList<Binding> {}) : QList<Binding> {};
    }

    QStringList notices() const
    {
        // Title and body are joined as "title / body", which lets a test compare a whole notice as
        // one string.
        QStringList shown;
        for (const NotificationRequest& request : center.requests)
            shown << request.content.title + " / " + request.content.body;
        return shown;
    }

    void addTranscript(const QString& text)
    {
        TranscriptionHistoryItem item;
        item.id = QUuid::createUuid();
        item.text = text;
        QList<TranscriptionHistoryItem> items = history.transcriptions();
        // The newest item goes to the front, so the transcript added last is the one a paste
        // should pick.
        items.prepend(item);
        history.setTranscriptions(items);
    }

    // Presses and releases a modifier key the way the tap reports it.
    void press(quint32 keyCode, quint64 flags) { eventTap.deliver(EventTapEventType::flagsChanged, keyCode, flags); }
    // Modifier keys have no key-up event of their own: a release is another flagsChanged, here
    // with no flags left. A key let go while another is still held needs deliver() with the
    // remaining flags.
    void release(quint32 keyCode) { eventTap.deliver(EventTapEventType::flagsChanged, keyCode, 0); }

    static void runQueuedWork()
    {
        // Several turns instead of one, so that queued work which queues more work is finished
        // too. Work that may take longer needs waitUntil.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }

    // Members are built from top to bottom and destroyed in reverse. Settings take the keychain
    // and the clock of env, and the manager's functions point into this fixture, so the manager
    // stays last in order to be destroyed first.
    TestEnvironment env;
    InMemoryKeychainStore keychain;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings>(defaults(), keychain, env.clock());
    RecordingUserNotifications center;
    FakePasteboard pasteboard;
    NotificationManager notifications { center, *settings, pasteboard };
    FakeEventTap eventTap;
    FakeAccessibility accessibility;
    FakeTranscriptionHistoryManager history;
    FakeTextInsertionManager insertion;
    FakeDictionaryManager dictionary;
    FakeFillerWordManager fillers;
    TranscriptChain chain { { *settings, dictionary, fillers, defaults(), [] { return std::optional<QString>(); },
        [](const QString&, const QString&) {} } };
    FakeEnhancementEngine enhancement;
    FakeWorkspace workspace;
    FakeBrowserTabReader reader;
    ActiveBrowserInspector inspector { workspace, reader };
    std::unique_ptr<PowerModeManager> powerModes = std::make_unique<PowerModeManager>(
        defaults(), env.clock(), workspace, inspector, *settings, NotificationCenter::shared());
    int mainWindowRequests = 0;
    std::unique_ptr<MultiHotkeyManager> manager;
};

TEST_F(MultiHotkeyManagerTest, FirstLaunchStoresTheFourDefaultsAndSetsUpNoTap)
{
    create();
    const QList<Binding> bindings = manager->hotkeyBindings();
    ASSERT_EQ(bindings.size(), 4);
    // The defaults are written out during construction, not merely held in memory.
    EXPECT_EQ(storedBindings(), bindings);
    const QList<Action> actions { Action::pasteLastTranscript, Action::pasteLastEnhanced, Action::showMainWindow,
        Action::togglePowerModes };
    const QList<std::optional<QString>> displays { "Ctrl+Shift+T", std::nullopt, "Ctrl+Shift+E", std::nullopt };
    const QList<bool> enabled { true, false, true, false };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bindings[i].action, actions[i]);
        EXPECT_EQ(bindings[i].displayString, displays[i]);
        EXPECT_EQ(bindings[i].isEnabled, enabled[i]);
        EXPECT_FALSE(bindings[i].modifierTrigger);
        EXPECT_FALSE(bindings[i].keyCode);
        EXPECT_FALSE(bindings[i].id.isNull());
    }
    // Two of the four defaults are enabled, but none has a modifier trigger, so a tap is not even
    // asked for.
    EXPECT_EQ(eventTap.createCount, 0);
    EXPECT_FALSE(manager->hasModifierEventTap());

    // Absent optional fields are left out of the stored form; ids are upper-case text.
    const QJsonArray stored = QJsonDocument::fromJson(*defaults().data(MultiHotkeyManager::storageKey)).array();
    // QJsonObject returns its keys sorted, so this list is alphabetical. The second default has no
    // display text, and its field is missing rather than null.
    EXPECT_EQ(stored[1].toObject().keys(), (QStringList { "action", "id", "isEnabled" }));
    const QJsonObject first = stored[0].toObject();
    EXPECT_EQ(first.value("action").toString(), "Paste Last Transcript");
    // Comparing the id with its own upper-case copy fails as soon as one hex digit is in lower
    // case.
    EXPECT_EQ(first.value("id").toString(), first.value("id").toString().toUpper());
}

TEST_F(MultiHotkeyManagerTest, StoredListBecomesOneBindingPerActionInActionOrder)
{
    // The first of the two differs from the second in its switch and its trigger, so the checks
    // below can tell which of them was kept.
    QJsonObject firstShow = binding("Show Main Window", false, "Left ⌃");
    firstShow.insert("keyCode", 14);
    firstShow.insert("modifiers", 0x120000);
    firstShow.insert("displayString", "⌘⇧E");
    // A field the manager does not know must not make the list unreadable.
    firstShow.insert("somethingElse", "ignored");
    const QJsonObject secondShow = binding("Show Main Window", true, "Right ⌥");
    const QJsonObject paste = binding("Paste Last Transcript", true);
    const QJsonObject enhanced = binding("Paste Last Enhanced", false, "None");
    // Stored as show, show, enhanced, paste. The result has to be paste, enhanced, show and
    // toggle, which is the order of the defaults.
    createWith({ firstShow, secondShow, enhanced, paste });

    const QList<Binding> bindings = manager->hotkeyBindings();
    ASSERT_EQ(bindings.size(), 4);
    EXPECT_EQ(bindings[0].id, QUuid::fromString(paste["id"].toString()));
    EXPECT_EQ(bindings[1].id, QUuid::fromString(enhanced["id"].toString()));
    // The stored word "None" is read as a trigger of its own, not as an absent one.
    EXPECT_EQ(bindings[1].modifierTrigger, Trigger::none);
    // The first of the two, exactly as stored; the second is dropped.
    EXPECT_EQ(bindings[2].id, QUuid::fromString(firstShow["id"].toString()));
    EXPECT_EQ(bindings[2].keyCode, 14u);
    EXPECT_EQ(bindings[2].modifiers, 0x120000u);
    EXPECT_EQ(bindings[2].displayString, QStringLiteral("⌘⇧E"));
    EXPECT_FALSE(bindings[2].isEnabled);
    EXPECT_EQ(bindings[2].modifierTrigger, Trigger::leftControl);
    // None was stored: the default.
    EXPECT_EQ(bindings[3].action, Action::togglePowerModes);
    EXPECT_FALSE(bindings[3].isEnabled);
    // The repaired list is also what storage now holds, so the next start reads the same four.
    EXPECT_EQ(storedBindings(), bindings);
    // Dropping a duplicate and adding a missing action are ordinary repairs, so no copy of the old
    // data is set aside.
    EXPECT_FALSE(defaults().contains(MultiHotkeyManager::storageKey + ".corrupt"));
}

TEST_F(MultiHotkeyManagerTest, DefaultTextStoredByEarlierVersionsIsRenamedAndTheUsersOwnTextIsKept)
{
    QJsonObject paste = binding("Paste Last Transcript", false, "Left ⌃");
    paste.insert("displayString", "⌘⇧T");
    QJsonObject show = binding("Show Main Window", true);
    show.insert("displayString", "⌘⇧E");
    // The same text on another action, or with a key code, was written by the user.
    QJsonObject enhanced = binding("Paste Last Enhanced", true);
    // This is the old default text of the paste action, here on another action. It must survive,
    // so the text alone cannot decide whether to rename.
    enhanced.insert("displayString", "⌘⇧T");
    QJsonObject powerModes = binding("Toggle Power Modes", true);
    powerModes.insert("displayString", "⌘⇧E");
    powerModes.insert("keyCode", 14);
    createWith({ paste, show, enhanced, powerModes });

    const QList<Binding> bindings = manager->hotkeyBindings();
    ASSERT_EQ(bindings.size(), 4);
    // In action order: the first and third are renamed, while the second and fourth keep the
    // symbols the user stored.
    const QList<std::optional<QString>> displays { "Ctrl+Shift+T", "⌘⇧T", "Ctrl+Shift+E", "⌘⇧E" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bindings[i].displayString, displays[i]) << i;
    // Only the text changes, and the stored list says so from now on.
    EXPECT_EQ(bindings[0].id, QUuid::fromString(paste["id"].toString()));
    EXPECT_FALSE(bindings[0].isEnabled);
    EXPECT_EQ(bindings[0].modifierTrigger, Trigger::leftControl);
    EXPECT_EQ(bindings[3].keyCode, 14u);
    EXPECT_EQ(storedBindings(), bindings);
}

TEST_F(MultiHotkeyManagerTest, UnreadableStoredBindingsAreKeptAsideWhileTheDefaultsReplaceThem)
{
    // Each of these objects breaks a single rule, so a case that passes shows that this one rule
    // is enough to reject the list.
    QJsonObject withoutId = binding("Paste Last Transcript", true);
    withoutId.remove("id");
    QJsonObject withoutEnabled = binding("Paste Last Transcript", true);
    withoutEnabled.remove("isEnabled");
    QJsonObject negativeKeyCode = binding("Show Main Window", true);
    negativeKeyCode.insert("keyCode", -1);
    // Wraps the bytes as the defaults store represents data, so setValue can plant them directly.
    // The last case leaves the wrapping out on purpose.
    const auto data = [](const QJsonArray& array) { return UserDefaults::taggedData(QJsonDocument(array).toJson()); };
    const struct
    {
        const char* what;
        QJsonValue stored;
    } cases[] = {
        { "unknown trigger", data({ binding("Show Main Window", true, "Right ⌥"), binding("x", true, "Hyper") }) },
        { "unknown action", data({ binding("Open Everything", true) }) },
        { "missing id", data({ withoutId }) },
        { "missing isEnabled", data({ withoutEnabled }) },
        { "key code out of range", data({ negativeKeyCode }) },
        { "not JSON", UserDefaults::taggedData("{{{") },
        { "an object, not a list", UserDefaults::taggedData(R"({"action":"Show Main Window"})") },
        { "a plain value, not data", QJsonArray { binding("Show Main Window", true) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed first, because a copy left by the case before could otherwise hide that this one
        // was not set aside.
        defaults().remove(MultiHotkeyManager::storageKey + ".corrupt");
        defaults().setValue(MultiHotkeyManager::storageKey, c.stored);
        // Has to exist before create(), since the warning is given during construction.
        ExpectQtWarning warning("could not be read; they are kept under multiHotkeyBindings.corrupt");
        create();
        EXPECT_EQ(warning.matched(), 1);
        EXPECT_EQ(manager->hotkeyBindings().size(), 4);
        EXPECT_FALSE(manager->hotkeyBindings()[0].modifierTrigger);
        EXPECT_EQ(storedBindings(), manager->hotkeyBindings());
        // The copy is the stored value itself, unchanged, even where it was not data at all.
        EXPECT_EQ(defaults().value(MultiHotkeyManager::storageKey + ".corrupt"), c.stored);
        // In the first case a good, enabled binding with a trigger stands beside a bad one. No tap
        // is made for it, so one bad entry discards the whole list.
        EXPECT_EQ(eventTap.createCount, 0);
    }
}

TEST_F(MultiHotkeyManagerTest, ModifierTriggerFiresOncePerLoneTapAndLetsEveryEventThrough)
{
    // Starting from on, the first trigger that fires switches the modes off, which shows both in
    // the state and as a notice.
    powerModes->setEnabled(true);
    createWith({ binding("Toggle Power Modes", true, "Right ⌥") });
    ASSERT_TRUE(manager->hasModifierEventTap());
    const auto tap = eventTap.liveTap();
    // Key presses are watched as well as modifiers, because an ordinary key pressed in between
    // turns a lone tap into a combination.
    EXPECT_EQ(tap->eventMask, eventMaskBit(EventTapEventType::flagsChanged) | eventMaskBit(EventTapEventType::keyDown));
    EXPECT_TRUE(tap->enabled);

    // Only the release can tell a lone tap from a combination.
    EXPECT_EQ(eventTap.deliver(EventTapEventType::flagsChanged, VirtualKey::rightOption, EventFlags::option), true);
    runQueuedWork();
    EXPECT_TRUE(powerModes->isEnabled());
    EXPECT_EQ(eventTap.deliver(EventTapEventType::flagsChanged, VirtualKey::rightOption, 0), true);
    EXPECT_TRUE(powerModes->isEnabled()) << "the action runs after the callback has returned";
    runQueuedWork();
    EXPECT_FALSE(powerModes->isEnabled());
    EXPECT_EQ(notices(), QStringList { "Power Modes / Power Modes disabled" });

    // Both the key code and the flags matter. Caps Lock and the released Shift arrive with the
    // same flags, Option alone, yet the first spoils the tap and the second does not. A key press
    // counts only when it is not a repeat.
    const struct
    {
        const char* what;
        std::vector<EventTapEvent> whileHeld;
        bool fires;
    } cases[] = {
        { "Tab", { { EventTapEventType::keyDown, 48, EventFlags::option, false } }, false },
        { "Shift",
            { { EventTapEventType::flagsChanged, VirtualKey::shift, EventFlags::option | EventFlags::shift },
                { EventTapEventType::flagsChanged, VirtualKey::shift, EventFlags::option } },
            false },
        { "Caps Lock", { { EventTapEventType::flagsChanged, VirtualKey::capsLock, EventFlags::option } }, false },
        // The other Option key is the same shortcut, and a key held since before repeats without going down.
        { "left Option", { { EventTapEventType::flagsChanged, VirtualKey::option, EventFlags::option } }, true },
        { "repeat", { { EventTapEventType::keyDown, VirtualKey::a, EventFlags::option, true } }, true },
        // A modifier let go that was held before is no new key.
        { "Shift let go", { { EventTapEventType::flagsChanged, VirtualKey::shift, EventFlags::option } }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The state carries over from case to case, so the result is compared with the state just
        // before. Starting from off, the first three cases leave it off and the last three flip it
        // to on, off and on.
        const bool wasEnabled = powerModes->isEnabled();
        press(VirtualKey::rightOption, EventFlags::option);
        for (const EventTapEvent& event : c.whileHeld)
            EXPECT_EQ(eventTap.deliver(event), true);
        release(VirtualKey::rightOption);
        runQueuedWork();
        EXPECT_EQ(powerModes->isEnabled(), c.fires ? !wasEnabled : wasEnabled);
    }

    // The left key of the same kind is not the trigger.
    const qsizetype noticesBefore = notices().size();
    press(VirtualKey::option, EventFlags::option);
    release(VirtualKey::option);
    runQueuedWork();
    EXPECT_EQ(notices().size(), noticesBefore);

    // Ordinary keys pass through untouched; a disabled tap is switched on again.
    EXPECT_EQ(eventTap.deliver(EventTapEventType::keyDown, VirtualKey::a, 0), true);
    // Calls the manager's callback directly, so its own answer is checked and not only what the
    // fake returns.
    EXPECT_EQ(tap->callback({ EventTapEventType::keyDown, VirtualKey::a, 0, false }), true);
    tap->enabled = false;
    // The message that the tap was switched off is answered with false, unlike the key events, and
    // the tap must be on again when this call returns, without turning the event loop.
    EXPECT_EQ(eventTap.deliver(EventTapEventType::tapDisabledByTimeout, 0), false);
    EXPECT_TRUE(tap->enabled);
}

TEST_F(MultiHotkeyManagerTest, WhichBindingsFireAndWhenATapIsSetUp)
{
    // Same trigger twice: only the first fires. "None" holds a tap but never fires.
    createWith({ binding("Show Main Window", true, "Left ⌘"), binding("Toggle Power Modes", true, "Left ⌘"),
        binding("Paste Last Transcript", true, "None") });
    ASSERT_TRUE(manager->hasModifierEventTap());
    press(VirtualKey::command, EventFlags::command);
    release(VirtualKey::command);
    runQueuedWork();
    // The window was asked for once, so the second binding with the same trigger had no part in
    // it, not even a second run of the first.
    EXPECT_EQ(mainWindowRequests, 1);
    EXPECT_TRUE(center.requests.isEmpty()) << "neither the power-mode toggle nor a paste ran";

    // A tap needs an enabled binding with a stored trigger, accessibility trust and a system that
    // agrees to create it. The first three cases take away one of these, and the last shows that
    // "None" counts as a stored trigger.
    const struct
    {
        const char* what;
        QJsonArray stored;
        AccessibilityTrust trust;
        bool refuse;
        bool expectTap;
    } cases[] = {
        { "trigger on a disabled binding", { binding("Show Main Window", false, "Right ⌃") },
            AccessibilityTrust::trusted, false, false },
        { "not trusted", { binding("Show Main Window", true, "Right ⌃") }, AccessibilityTrust::noDisplay, false,
            false },
        { "creation refused", { binding("Show Main Window", true, "Right ⌃") }, AccessibilityTrust::trusted, true,
            false },
        { "enabled with trigger None", { binding("Show Main Window", true, "None") }, AccessibilityTrust::trusted,
            false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Trust and refusal are set before createWith(), because the manager tries to set up its
        // tap during construction. A later change here would not be seen by this check.
        accessibility.trust = c.trust;
        eventTap.refuseCreation = c.refuse;
        createWith(c.stored);
        EXPECT_EQ(manager->hasModifierEventTap(), c.expectTap);
    }
}

TEST_F(MultiHotkeyManagerTest, PastingTheLastTranscriptReportsTheOutcome)
{
    create();
    manager->performAction(Action::pasteLastTranscript);
    // With no history the notice is there at once, without turning the event loop, and no
    // insertion is attempted.
    EXPECT_EQ(notices(), QStringList { "No Transcript Available / Record something first to use this feature." });
    EXPECT_TRUE(insertion.calls.isEmpty());

    addTranscript("older");
    addTranscript("one  two three");
    // A take whose transcription failed holds only why: the transcript before it is pasted.
    history.setTranscriptions(QList<TranscriptionHistoryItem> { failedTakeAt(QDateTime()) } + history.transcriptions());
    // The window in front when the action starts, whose id must come back as the target of the
    // insertion.
    insertion.front = TargetWindow { 42 };
    manager->performAction(Action::pasteLastTranscript);
    runQueuedWork();
    EXPECT_EQ(insertion.calls, QStringList { "TextInsertionManager.insertText(one  two three)" });
    EXPECT_EQ(insertion.targets.last().windowId, 42u);
    // The double space is inserted as it stands but does not add a word: the count is three, not
    // four.
    EXPECT_EQ(notices().last(), "Transcript Pasted / Inserted 3 words");
    // A paste that reached its window must leave the user's clipboard alone.
    EXPECT_TRUE(pasteboard.calls.isEmpty());

    // Nothing reached the window: the text waits on the clipboard, whatever was there before.
    for (const InsertionResult& failure :
        { InsertionResult { TextInsertionError::noPermission, true }, InsertionResult { std::nullopt, true } }) {
        // An image from another application is put there first in both rounds, so the check below
        // cannot pass on text left by the round before.
        pasteboard.copyFromOtherApplication({ { "image/png", "png" } });
        // One result carries an error and the other none, yet both must lead to the clipboard. The
        // action therefore cannot judge success by a missing error alone.
        insertion.insertionResult = failure;
        manager->performAction(Action::pasteLastTranscript);
        runQueuedWork();
        EXPECT_EQ(pasteboard.contents(), (Pasteboard::Contents { { "text/plain", "one  two three" } }));
        EXPECT_EQ(notices().last(), "Copied to Clipboard / Text was copied (couldn't insert directly)");
    }
}

TEST_F(MultiHotkeyManagerTest, APastedTranscriptGetsTheTextReplacementsOnce)
{
    // The stored text was cleaned when it was dictated: of the chain only the last step runs again.
    settings->setVocabularyBiasingEnabled(true);
    // The replacement contains the very word it replaces, so a second pass would show: "omw now"
    // becomes "on my way (omw) now" once, but "on my way (on my way (omw)) now" if applied twice.
    defaults().setValue(TextPreparation::replacementItemsKey,
        QJsonArray { QJsonObject { { QStringLiteral("replace"), QStringLiteral("omw") },
            { QStringLiteral("with"), QStringLiteral("on my way (omw)") } } });
    create();
    addTranscript("omw now");
    manager->performAction(Action::pasteLastTranscript);
    runQueuedWork();
    EXPECT_EQ(insertion.calls, QStringList { "TextInsertionManager.insertText(on my way (omw) now)" });
    // Vocabulary biasing is on, and still the dictionary is not consulted, because the earlier
    // steps of the chain do not run for stored text.
    EXPECT_TRUE(dictionary.calls.isEmpty());
}

TEST_F(MultiHotkeyManagerTest, PasteLastEnhancedEnhancesOnlyWhenItCan)
{
    create();
    addTranscript("raw words");
    // In the first three cases the engine must not be asked at all: the feature is off, the model
    // is unknown or its key is missing. In the last it is asked and fails. All four fall back to
    // the raw transcript.
    const struct
    {
        const char* what;
        bool enhancementOn;
        QString model;
        QString groqKey;
        bool fails;
        QString expectedEnhanceCall; // empty: not asked
        QString expectedInsert;
    } cases[] = {
        { "enhancement off", false, "sayloren-hosted", {}, false, {}, "raw words" },
        { "unknown model", true, "no-such-model", {}, false, {}, "raw words" },
        { "Groq without a key", true, "llama-3.3-70b-versatile", {}, false, {}, "raw words" },
        { "Groq with a key", true, "llama-3.3-70b-versatile", "gsk-1", false, "llama-3.3-70b-versatile, key=given",
            "ENHANCED" },
        { "local model needs no key", true, "ollama-local", {}, false, "ollama-local, key=none", "ENHANCED" },
        { "on-device model needs no key", true, "apple-on-device", {}, false, "apple-on-device, key=none", "ENHANCED" },
        { "enhancement fails", true, "sayloren-hosted", {}, true, "sayloren-hosted, key=none", "raw words" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings->setAiEnhancementEnabled(c.enhancementOn);
        settings->setSelectedEnhancementModel(c.model);
        // Set in every case, so that the key of one case is not still there for the next.
        settings->setGroqAPIKey(c.groqKey);
        using Result = Expected<QString, AIEnhancementEngine::EnhancementError>;
        // An answer is ready even where the engine should not be asked. If it were asked by
        // mistake, "ENHANCED" would appear in the inserted text.
        enhancement.scriptedResult = c.fails ? Result(unexpected(AIEnhancementEngine::EnhancementError(
                                         AIEnhancementEngine::EnhancementError::Case::networkError)))
                                             : Result(QStringLiteral("ENHANCED"));
        enhancement.calls.clear();
        insertion.calls.clear();
        // Counted instead of cleared, because notices from the earlier cases stay in the list.
        const qsizetype noticesBefore = center.requests.size();

        manager->performAction(Action::pasteLastEnhanced);
        // Enhancement finishes at some later time, so the test waits for the insertion itself. The
        // turns after it let the notice arrive.
        ASSERT_TRUE(waitUntil([&] { return !insertion.calls.isEmpty(); }));
        runQueuedWork();
        EXPECT_EQ(insertion.calls, QStringList { "TextInsertionManager.insertText(" + c.expectedInsert + ")" });
        if (c.expectedEnhanceCall.isEmpty()) {
            EXPECT_TRUE(enhancement.calls.isEmpty());
        } else {
            // The recorded call tells only whether a key was given, never the key itself. It also
            // shows that the raw transcript goes in with no prompt, vocabulary or context.
            EXPECT_EQ(enhancement.calls,
                QStringList { "AIEnhancementEngine.enhance(raw words, " + c.expectedEnhanceCall
                    + ", prompt=none, vocabulary=none, context=none)" });
        }
        // Only the paste's own notice: a skipped or failed enhancement says nothing.
        EXPECT_EQ(center.requests.size(), noticesBefore + 1);
    }
}

TEST_F(MultiHotkeyManagerTest, ShowMainWindowAsksOnALaterTurn)
{
    create();
    manager->performAction(Action::showMainWindow);
    // The request must not run inside performAction(), so the count is still zero here and becomes
    // one only after the event loop has turned.
    EXPECT_EQ(mainWindowRequests, 0);
    runQueuedWork();
    EXPECT_EQ(mainWindowRequests, 1);
    // Opening the window is its own feedback, so no notice goes with it.
    EXPECT_TRUE(center.requests.isEmpty());
}

} // namespace
