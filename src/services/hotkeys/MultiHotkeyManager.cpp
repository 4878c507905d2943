/*
 * Turns a modifier key pressed and released on its own into one of four actions, and keeps the
 * bindings behind them as JSON in the user defaults. Creation loads and repairs the stored list
 * and then sets up the event tap, in that order, because the tap is only made when the list calls
 * for one. Each key event passes through handleModifierEvent(), which tracks presses per trigger
 * and queues performAction() on release. The paste actions share one path: text from the history,
 * optional enhancement, insertion, then a notice or a clipboard copy.
 */
#include "services/hotkeys/MultiHotkeyManager.h"

#include "core/EnhancementModel.h"
#include "platform/Accessibility.h"
#include "platform/Pasteboard.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "services/enhancement/AIEnhancementEngine.h"
#include "services/notices/NotificationManager.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/SettingsTypes.h"
#include "services/text/TextInsertionManager.h"
#include "services/text/TranscriptChain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Held in a function-local static, so it is constructed on first use and does not depend on the
// initialization order of other globals.
std::function<MultiHotkeyManager*()>& sharedMaker()
{
    static std::function<MultiHotkeyManager*()> maker;
    return maker;
}

// A present key must hold a whole number that fits 32 bits; null reads as absent.
bool readUInt32(const QJsonObject& object, const QString& key, std::optional<quint32>* out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    // JSON numbers arrive as doubles, so the range and the fraction are checked before the cast:
    // 4294967295 passes, while -1, 2.5 and 4294967296 are refused.
    const double number = value.toDouble();
    if (number < 0 || number > double(std::numeric_limits<quint32>::max()) || std::trunc(number) != number)
        return false;
    *out = quint32(number);
    return true;
}

using HotkeyAction = MultiHotkeyManager::HotkeyAction;

// Only the defaults name a combination, and only for its text: no key code comes with it.
std::optional<QString> defaultDisplayString(HotkeyAction action)
{
    switch (action) {
    case HotkeyAction::pasteLastTranscript:
        return QStringLiteral("Ctrl+Shift+T");
    case HotkeyAction::showMainWindow:
        return QStringLiteral("Ctrl+Shift+E");
    case HotkeyAction::pasteLastEnhanced:
    case HotkeyAction::togglePowerModes:
        break;
    }
    return std::nullopt;
}

// The text earlier versions stored with the defaults, in another desktop's key symbols.
std::optional<QString> formerDefaultDisplayString(HotkeyAction action)
{
    switch (action) {
    case HotkeyAction::pasteLastTranscript:
        return QStringLiteral("⌘⇧T");
    case HotkeyAction::showMainWindow:
        return QStringLiteral("⌘⇧E");
    case HotkeyAction::pasteLastEnhanced:
    case HotkeyAction::togglePowerModes:
        break;
    }
    return std::nullopt;
}

// A default's text as an earlier version stored it becomes today's; any other text is the user's and
// stays as it is.
void renameFormerDefaultText(MultiHotkeyManager::HotkeyBinding& binding)
{
    // A key code or modifiers mark the combination as the user's, since the defaults carry
    // neither. So "⌘⇧T" alone becomes "Ctrl+Shift+T", but the same text beside a key code is left
    // as it is.
    const auto former = formerDefaultDisplayString(binding.action);
    if (former && binding.displayString == former && !binding.keyCode && !binding.modifiers)
        binding.displayString = defaultDisplayString(binding.action);
}

bool readString(const QJsonObject& object, const QString& key, std::optional<QString>* out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    *out = value.toString();
    return true;
}

} // namespace

// This order is the order of the loaded list. actionFromRawValue() searches only here, so an
// action left out could be written to storage but not read back.
QList<MultiHotkeyManager::HotkeyAction> MultiHotkeyManager::allActions()
{
    return { HotkeyAction::pasteLastTranscript, HotkeyAction::pasteLastEnhanced, HotkeyAction::showMainWindow,
        HotkeyAction::togglePowerModes };
}

// Includes `none`, so that a stored "None" can be read back as a trigger.
QList<MultiHotkeyManager::ModifierKeyTrigger> MultiHotkeyManager::allTriggers()
{
    return { ModifierKeyTrigger::rightCommand, ModifierKeyTrigger::leftCommand, ModifierKeyTrigger::rightOption,
        ModifierKeyTrigger::leftOption, ModifierKeyTrigger::rightControl, ModifierKeyTrigger::leftControl,
        ModifierKeyTrigger::fn, ModifierKeyTrigger::none };
}

// These strings are the stored identity of an action. Changing one makes bindings saved under the
// old string fail to decode, and loadBindings() then falls back to the defaults for the whole
// list.
QString MultiHotkeyManager::rawValue(HotkeyAction action)
{
    switch (action) {
    case HotkeyAction::pasteLastTranscript:
        return QStringLiteral("Paste Last Transcript");
    case HotkeyAction::pasteLastEnhanced:
        return QStringLiteral("Paste Last Enhanced");
    case HotkeyAction::showMainWindow:
        return QStringLiteral("Show Main Window");
    case HotkeyAction::togglePowerModes:
        return QStringLiteral("Toggle Power Modes");
    }
    return {};
}

QString MultiHotkeyManager::rawValue(ModifierKeyTrigger trigger)
{
    switch (trigger) {
    case ModifierKeyTrigger::rightCommand:
        return QStringLiteral("Right ⌘");
    case ModifierKeyTrigger::leftCommand:
        return QStringLiteral("Left ⌘");
    case ModifierKeyTrigger::rightOption:
        return QStringLiteral("Right ⌥");
    case ModifierKeyTrigger::leftOption:
        return QStringLiteral("Left ⌥");
    case ModifierKeyTrigger::rightControl:
        return QStringLiteral("Right ⌃");
    case ModifierKeyTrigger::leftControl:
        return QStringLiteral("Left ⌃");
    case ModifierKeyTrigger::fn:
        return QStringLiteral("fn (Globe)");
    case ModifierKeyTrigger::none:
        return QStringLiteral("None");
    }
    return {};
}

// Inverts rawValue() by comparing against every action, so there is no second table to keep in
// step. The match is exact, including case.
std::optional<MultiHotkeyManager::HotkeyAction> MultiHotkeyManager::actionFromRawValue(const QString& raw)
{
    for (const HotkeyAction action : allActions()) {
        if (rawValue(action) == raw)
            return action;
    }
    return std::nullopt;
}

std::optional<MultiHotkeyManager::ModifierKeyTrigger> MultiHotkeyManager::triggerFromRawValue(const QString& raw)
{
    for (const ModifierKeyTrigger trigger : allTriggers()) {
        if (rawValue(trigger) == raw)
            return trigger;
    }
    return std::nullopt;
}

// The code tells left from right, which the flag cannot. An absent result makes
// handleModifierEvent() skip the binding.
std::optional<quint32> MultiHotkeyManager::keyCode(ModifierKeyTrigger trigger)
{
    switch (trigger) {
    case ModifierKeyTrigger::rightCommand:
        return VirtualKey::rightCommand;
    case ModifierKeyTrigger::leftCommand:
        return VirtualKey::command;
    case ModifierKeyTrigger::rightOption:
        return VirtualKey::rightOption;
    case ModifierKeyTrigger::leftOption:
        return VirtualKey::option;
    case ModifierKeyTrigger::rightControl:
        return VirtualKey::rightControl;
    case ModifierKeyTrigger::leftControl:
        return VirtualKey::control;
    case ModifierKeyTrigger::fn:
        return VirtualKey::function;
    case ModifierKeyTrigger::none:
        return std::nullopt;
    }
    return std::nullopt;
}

quint64 MultiHotkeyManager::flag(ModifierKeyTrigger trigger)
{
    switch (trigger) {
    case ModifierKeyTrigger::rightCommand:
    case ModifierKeyTrigger::leftCommand:
        return EventFlags::command;
    case ModifierKeyTrigger::rightOption:
    case ModifierKeyTrigger::leftOption:
        return EventFlags::option;
    case ModifierKeyTrigger::rightControl:
    case ModifierKeyTrigger::leftControl:
        return EventFlags::control;
    case ModifierKeyTrigger::fn:
        return EventFlags::secondaryFn;
    case ModifierKeyTrigger::none:
        return 0;
    }
    return 0;
}

// Absent optional fields are left out rather than written as null, and fromJson() reads a missing
// key as absent, so a binding survives the round trip.
QJsonObject MultiHotkeyManager::HotkeyBinding::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
    object.insert(QStringLiteral("action"), rawValue(action));
    // The cast to qint64 picks one QJsonValue constructor, which a quint32 would leave ambiguous,
    // and it holds the full 32-bit range.
    if (keyCode)
        object.insert(QStringLiteral("keyCode"), qint64(*keyCode));
    if (modifiers)
        object.insert(QStringLiteral("modifiers"), qint64(*modifiers));
    if (displayString)
        object.insert(QStringLiteral("displayString"), *displayString);
    object.insert(QStringLiteral("isEnabled"), isEnabled);
    if (modifierTrigger)
        object.insert(QStringLiteral("modifierTrigger"), rawValue(*modifierTrigger));
    return object;
}

std::optional<MultiHotkeyManager::HotkeyBinding> MultiHotkeyManager::HotkeyBinding::fromJson(const QJsonValue& json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    HotkeyBinding binding;

    // The standard text form only: 36 characters, no braces.
    const QJsonValue id = object.value(QStringLiteral("id"));
    if (!id.isString() || id.toString().size() != 36)
        return std::nullopt;
    // A failed parse yields a null id, which is also what the all-zero text parses to. The
    // comparison with that text lets the genuine null id through and rejects malformed ones.
    binding.id = QUuid::fromString(id.toString());
    if (binding.id.isNull() && id.toString() != QUuid().toString(QUuid::WithoutBraces))
        return std::nullopt;

    const QJsonValue action = object.value(QStringLiteral("action"));
    const auto parsedAction = action.isString() ? actionFromRawValue(action.toString()) : std::nullopt;
    if (!parsedAction)
        return std::nullopt;
    binding.action = *parsedAction;

    const QJsonValue enabled = object.value(QStringLiteral("isEnabled"));
    if (!enabled.isBool())
        return std::nullopt;
    binding.isEnabled = enabled.toBool();

    if (!readUInt32(object, QStringLiteral("keyCode"), &binding.keyCode)
        || !readUInt32(object, QStringLiteral("modifiers"), &binding.modifiers)
        || !readString(object, QStringLiteral("displayString"), &binding.displayString))
        return std::nullopt;

    std::optional<QString> trigger;
    if (!readString(object, QStringLiteral("modifierTrigger"), &trigger))
        return std::nullopt;
    // An absent trigger and a stored "None" are different values: the first leaves the field
    // empty, the second sets it to `none`. An unknown name fails the binding instead of quietly
    // dropping its key.
    if (trigger) {
        binding.modifierTrigger = triggerFromRawValue(*trigger);
        if (!binding.modifierTrigger)
            return std::nullopt;
    }
    return binding;
}

MultiHotkeyManager::HotkeyBinding MultiHotkeyManager::defaultBinding(HotkeyAction action)
{
    HotkeyBinding binding;
    binding.id = QUuid::createUuid();
    binding.action = action;
    binding.displayString = defaultDisplayString(action);
    // Enabled alone does not make a binding fire: with no modifier trigger set, the defaults also
    // give registerModifierEventTap() no reason to make a tap.
    binding.isEnabled = action == HotkeyAction::pasteLastTranscript || action == HotkeyAction::showMainWindow;
    return binding;
}

QList<MultiHotkeyManager::HotkeyBinding> MultiHotkeyManager::defaultBindings()
{
    QList<HotkeyBinding> bindings;
    for (const HotkeyAction action : allActions())
        bindings.append(defaultBinding(action));
    return bindings;
}

// An empty array is valid and gives an empty list, which loadBindings() fills with defaults. Empty
// data is not valid JSON and gives no list.
std::optional<QList<MultiHotkeyManager::HotkeyBinding>> MultiHotkeyManager::decodeBindings(const QByteArray& data)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<HotkeyBinding> bindings;
    for (const QJsonValue& element : document.array()) {
        // One bad element spoils the whole list.
        const auto binding = HotkeyBinding::fromJson(element);
        if (!binding)
            return std::nullopt;
        bindings.append(*binding);
    }
    return bindings;
}

QByteArray MultiHotkeyManager::encodeBindings(const QList<HotkeyBinding>& bindings)
{
    QJsonArray array;
    for (const HotkeyBinding& binding : bindings)
        array.append(binding.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

MultiHotkeyManager* MultiHotkeyManager::shared()
{
    // Never destroyed: the tap's callback and queued actions may still refer to it at quit.
    static MultiHotkeyManager* manager = nullptr;
    // While no maker is registered, or the maker returns null, the next call tries again. Once a
    // manager exists it is kept, and a maker registered later has no effect.
    if (!manager && sharedMaker())
        manager = sharedMaker()();
    return manager;
}

void MultiHotkeyManager::setSharedMaker(std::function<MultiHotkeyManager*()> maker)
{
    sharedMaker() = std::move(maker);
}

MultiHotkeyManager::MultiHotkeyManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // registerModifierEventTap() decides from m_hotkeyBindings, so the bindings must be loaded
    // first; on an empty list it would return without making a tap.
    loadBindings();
    registerModifierEventTap();
}

MultiHotkeyManager::~MultiHotkeyManager()
{
    // The tap's callback captures `this`, so the tap is stopped and released here, while the press
    // and hold maps still exist. Left to member destruction, those maps, declared after the tap,
    // would go before it.
    if (m_modifierEventTap)
        m_modifierEventTap->setEnabled(false);
    m_modifierEventTap.reset();
}

// Replaces the list in memory only: storing it takes a separate saveBindings(), and this makes no
// tap. An existing tap uses the new list from its next event.
void MultiHotkeyManager::setHotkeyBindings(const QList<HotkeyBinding>& bindings)
{
    m_hotkeyBindings = bindings;
    emit hotkeyBindingsChanged();
}

// Ends with one binding per action, whatever was stored. Missing data gives the defaults;
// unreadable data is first put aside and then gives the defaults too; a readable list is repaired
// and written back.
void MultiHotkeyManager::loadBindings()
{
    std::optional<QList<HotkeyBinding>> decoded;
    if (m_deps.defaults.contains(storageKey)) {
        if (const auto data = m_deps.defaults.data(storageKey))
            decoded = decodeBindings(*data);
        // Reached when the key exists but its value is not data or does not decode. It must come
        // before saveBindings() below, which overwrites the stored value.
        if (!decoded) {
            // The defaults are stored next; what the user had stays readable beside them.
            const QString asideKey = m_deps.defaults.keepAside(storageKey);
            qCWarning(debugLog).noquote() << "The stored extra hotkeys could not be read; they are kept under"
                                          << asideKey << "and the defaults are used.";
        }
    }
    if (!decoded) {
        setHotkeyBindings(defaultBindings());
        saveBindings();
        return;
    }
    // Rebuilds the list in the order of allActions(). The first binding found for an action wins,
    // and a missing one gets its default. A stored list of power modes, paste, paste thus becomes
    // four bindings: the first paste, a default enhanced paste, a default window binding and the
    // stored power modes.
    QList<HotkeyBinding> bindings;
    for (const HotkeyAction action : allActions()) {
        const auto found = std::find_if(decoded->cbegin(), decoded->cend(),
            [action](const HotkeyBinding& binding) { return binding.action == action; });
        HotkeyBinding binding = found != decoded->cend() ? *found : defaultBinding(action);
        renameFormerDefaultText(binding);
        bindings.append(binding);
    }
    setHotkeyBindings(bindings);
    // Writing the result back keeps the fresh ids of added defaults, which would otherwise differ
    // at every launch.
    saveBindings();
}

void MultiHotkeyManager::saveBindings()
{
    m_deps.defaults.setData(storageKey, encodeBindings(m_hotkeyBindings));
}

// Each early return leaves the manager without a tap, and nothing here tries again later: a
// binding enabled or a permission granted afterwards takes effect only when this is called again.
void MultiHotkeyManager::registerModifierEventTap()
{
    const bool anyTrigger = std::any_of(m_hotkeyBindings.cbegin(), m_hotkeyBindings.cend(),
        [](const HotkeyBinding& binding) { return binding.modifierTrigger && binding.isEnabled; });
    if (!anyTrigger)
        return;
    if (!m_deps.accessibility.isProcessTrusted())
        return;
    auto tap = m_deps.eventTap.createTap(
        tapEventMask, [this](const EventTapEvent& event) { return handleModifierEvent(event); });
    if (!tap)
        return;
    // Stored before it is enabled, so that the callback finds m_modifierEventTap when it has to
    // switch the tap back on.
    m_modifierEventTap = std::move(tap);
    m_modifierEventTap->setEnabled(true);
}

// Fires a binding on the release of its key, since only then is it known that no other key joined.
// Left Control down and up queues the action; left Control down, C down, left Control up marks the
// hold as joined and queues nothing.
bool MultiHotkeyManager::handleModifierEvent(const EventTapEvent& event)
{
    // These two types report on the tap itself and not on a key. Without switching it on again the
    // hotkeys would stay silent from here on.
    if (event.type == EventTapEventType::tapDisabledByTimeout
        || event.type == EventTapEventType::tapDisabledByUserInput) {
        if (m_modifierEventTap)
            m_modifierEventTap->setEnabled(true);
        return false;
    }
    for (const HotkeyBinding& binding : std::as_const(m_hotkeyBindings)) {
        if (!binding.modifierTrigger || !binding.isEnabled)
            continue;
        const ModifierKeyTrigger trigger = *binding.modifierTrigger;
        const std::optional<quint32> triggerKey = keyCode(trigger);
        if (!triggerKey)
            continue;
        // A first lookup creates a hold that is not held, on which joins() does nothing. Holds and
        // presses are kept per trigger and not per binding, so when two enabled bindings name the
        // same key, the earlier one takes the change and the later one sees none.
        LoneModifierHold& hold = m_holds[trigger];
        // Left and right keys share a flag, so only the trigger's own key code changes its state.
        if (event.type != EventTapEventType::flagsChanged || event.keyCode != *triggerKey) {
            // The result is not needed, because the hold remembers that it was joined and the
            // release asks isJoined().
            hold.joins(event);
            continue;
        }
        // A flagsChanged event comes for both press and release; the trigger's flag in the event
        // tells which. Comparing it with the remembered state ignores repeated reports of the same
        // state.
        const bool down = event.flags & flag(trigger);
        bool& pressed = m_modifierKeyPressed[trigger];
        if (down && !pressed) {
            pressed = true;
            hold.begin(flag(trigger));
        } else if (!down && pressed) {
            pressed = false;
            // Read before end(), because isJoined() is false once the hold is over, and every
            // release would then count as a lone one.
            const bool alone = !hold.isJoined();
            hold.end();
            // The action runs after the callback has returned, so the tap never waits for it.
            if (alone)
                QMetaObject::invokeMethod(
                    this, [this, action = binding.action] { performAction(action); }, Qt::QueuedConnection);
        }
    }
    // The tap only listens.
    return true;
}

// Runs from the event loop when a key triggers it, so the binding that queued it may have changed
// by then; only the action was carried over.
void MultiHotkeyManager::performAction(HotkeyAction action)
{
    switch (action) {
    case HotkeyAction::pasteLastTranscript:
        pasteLastTranscript(false);
        return;
    case HotkeyAction::pasteLastEnhanced:
        pasteLastTranscript(true);
        return;
    case HotkeyAction::showMainWindow:
        showMainWindow();
        return;
    case HotkeyAction::togglePowerModes:
        togglePowerModes();
        return;
    }
}

void MultiHotkeyManager::pasteLastTranscript(bool enhanced)
{
    // A provider that is not set and one that returns null are treated alike, as an empty history,
    // so the user still gets the notice below.
    TranscriptionHistoryManager* history = m_deps.historyManager ? m_deps.historyManager() : nullptr;
    const QList<TranscriptionHistoryItem> items
        = history ? history->transcriptions() : QList<TranscriptionHistoryItem>();
    const TranscriptionHistoryItem* newest = newestTranscript(items);
    if (!newest) {
        notify(
            QStringLiteral("No Transcript Available"), QStringLiteral("Record something first to use this feature."));
        return;
    }
    const QString text = newest->text;
    if (!enhanced) {
        insert(text);
        return;
    }
    // The task is discarded on purpose: QCoro starts the coroutine at once, and it runs on without
    // its task object.
    static_cast<void>(pasteEnhanced(QPointer<MultiHotkeyManager>(this), text));
}

// Static, with a QPointer in place of `this`, because the manager may be destroyed while the
// engine works. The text is a copy owned by the coroutine.
QCoro::Task<> MultiHotkeyManager::pasteEnhanced(QPointer<MultiHotkeyManager> self, QString text)
{
    QString chosen = text;
    const AppSettings& settings = self->m_deps.settings;
    // No model results when enhancement is switched off or the stored name is not a known model.
    // Either way the text is inserted unenhanced.
    const std::optional<EnhancementModel> model = settings.aiEnhancementEnabled()
        ? EnhancementModels::fromRawValue(settings.selectedEnhancementModel())
        : std::nullopt;
    AIEnhancementEngine* engine = self->m_deps.enhancementEngine ? self->m_deps.enhancementEngine() : nullptr;
    if (model && engine) {
        const EnhancementProviderKind provider = EnhancementProviderKinds::forModel(*model);
        const QString key = settings.apiKey(provider);
        // Only these two providers are held back by a missing key: with Groq and an empty key the
        // engine is not asked and the stored text is inserted, while other providers are called
        // even when the key is empty.
        const bool needsKey = provider == EnhancementProviderKind::groq || provider == EnhancementProviderKind::gemini;
        if (!needsKey || !key.isEmpty()) {
            // A failed enhancement pastes the text as it is, without a notice.
            const auto enhancedText
                = co_await engine->enhance(text, *model, key, std::nullopt, std::nullopt, std::nullopt);
            if (!self)
                co_return;
            if (enhancedText)
                chosen = *enhancedText;
        }
    }
    self->insert(chosen);
}

// Both paste actions end here, so the transcript chain is applied to stored and enhanced text
// alike.
void MultiHotkeyManager::insert(const QString& text)
{
    TextInsertionManager* insertion = m_deps.textInsertionManager ? m_deps.textInsertionManager() : nullptr;
    // With no inserter, a made-up failure result takes the same route as a real one, so the text
    // still ends up on the clipboard.
    if (!insertion) {
        handlePasteResult({ TextInsertionError::insertionFailed, false }, text);
        return;
    }
    const TranscriptChain* chain = m_deps.transcriptChain ? m_deps.transcriptChain() : nullptr;
    // The result may arrive after the manager is gone, hence the guarded pointer. The callback
    // holds the text as it was before the chain, so handlePasteResult() copies and counts that
    // form.
    insertion->insertText(chain ? chain->processText(text) : text, insertion->frontWindow(),
        [self = QPointer<MultiHotkeyManager>(this), text](const InsertionResult& result) {
            if (self)
                self->handlePasteResult(result, text);
        });
}

void MultiHotkeyManager::handlePasteResult(const InsertionResult& result, const QString& text)
{
    if (!result.reachedWindow()) {
        m_deps.pasteboard.clear();
        m_deps.pasteboard.setString(text);
        notify(QStringLiteral("Copied to Clipboard"), QStringLiteral("Text was copied (couldn't insert directly)"));
        return;
    }
    // Only spaces separate words, and empty pieces are skipped: "one  two" counts as 2, and two
    // words split by just a line break count as 1.
    const qsizetype words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    notify(QStringLiteral("Transcript Pasted"), QStringLiteral("Inserted %1 words").arg(words));
}

// Queued even when called directly, so the call returns before the window is touched. With `this`
// as the context object, the pending call is dropped if the manager is destroyed first.
void MultiHotkeyManager::showMainWindow()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_deps.showMainWindow)
                m_deps.showMainWindow();
        },
        Qt::QueuedConnection);
}

void MultiHotkeyManager::togglePowerModes()
{
    PowerModeManager* powerModes = m_deps.powerModeManager ? m_deps.powerModeManager() : nullptr;
    if (!powerModes)
        return;
    // The old state is read once, before the switch, and the notice names its opposite: if the
    // modes were on, it says they are disabled.
    const bool wasEnabled = powerModes->isEnabled();
    powerModes->setEnabled(!wasEnabled);
    notify(QStringLiteral("Power Modes"),
        wasEnabled ? QStringLiteral("Power Modes disabled") : QStringLiteral("Power Modes enabled"));
}

void MultiHotkeyManager::notify(const QString& title, const QString& body)
{
    m_deps.notifications.showNotification(title, body, false);
}
