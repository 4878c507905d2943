#pragma once

#include "platform/EventTap.h"
#include "services/hotkeys/LoneModifierHold.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AIEnhancementEngine;
class Accessibility;
class AppSettings;
class NotificationManager;
class Pasteboard;
class PowerModeManager;
class TextInsertionManager;
class TranscriptChain;
class TranscriptionHistoryManager;
class UserDefaults;
struct InsertionResult;

// The extra hotkeys: one binding for each of four actions (paste the last transcript, paste it
// enhanced, show the main window, switch power modes), stored under "multiHotkeyBindings". Only a
// binding's single modifier key fires it, pressed and released with no other key in between (so
// Ctrl+C never does), watched through a listen-only tap; the key combination a binding may carry is
// kept but never matched. The tap is set up once, at creation, and only when an enabled binding names
// a modifier key.
class MultiHotkeyManager : public QObject
{
    Q_OBJECT
public:
    enum class HotkeyAction
    {
        pasteLastTranscript,
        pasteLastEnhanced,
        showMainWindow,
        togglePowerModes,
    };

    enum class ModifierKeyTrigger
    {
        rightCommand,
        leftCommand,
        rightOption,
        leftOption,
        rightControl,
        leftControl,
        fn,
        none,
    };

    struct HotkeyBinding
    {
        QUuid id;
        HotkeyAction action = HotkeyAction::pasteLastTranscript;
        // A key combination: stored and kept, never compared with an event.
        std::optional<quint32> keyCode;
        std::optional<quint32> modifiers;
        std::optional<QString> displayString;
        bool isEnabled = false;
        std::optional<ModifierKeyTrigger> modifierTrigger;

        bool operator==(const HotkeyBinding&) const = default;

        QJsonObject toJson() const;
        // Absent when a required field is missing or a value is not one of the known ones.
        static std::optional<HotkeyBinding> fromJson(const QJsonValue& json);
    };

    template <typename T> using Provider = std::function<T*()>;

    struct Dependencies
    {
        UserDefaults& defaults;
        EventTap& eventTap;
        Accessibility& accessibility;
        AppSettings& settings;
        NotificationManager& notifications;
        Pasteboard& pasteboard;
        // Looked up when an action runs.
        Provider<TranscriptionHistoryManager> historyManager;
        Provider<TextInsertionManager> textInsertionManager;
        // Its last step, the user's text replacements, goes over the text pasted, as over every text
        // a dictation inserts; none: the text is pasted as stored.
        Provider<const TranscriptChain> transcriptChain;
        Provider<AIEnhancementEngine> enhancementEngine;
        Provider<PowerModeManager> powerModeManager;
        // Activates the application and brings forward its first window titled "Sayloren" or
        // already active; it never opens a window.
        std::function<void()> showMainWindow;
    };

    static inline const QString storageKey = QStringLiteral("multiHotkeyBindings");
    // Key presses too: they tell a lone modifier from one used in a combination.
    static constexpr quint64 tapEventMask
        = eventMaskBit(EventTapEventType::flagsChanged) | eventMaskBit(EventTapEventType::keyDown);

    // The process-wide manager, made on first use by the maker the composition root registered;
    // nullptr while none is registered.
    static MultiHotkeyManager* shared();
    static void setSharedMaker(std::function<MultiHotkeyManager*()> maker);

    static QList<HotkeyAction> allActions();
    static QList<ModifierKeyTrigger> allTriggers();
    static QString rawValue(HotkeyAction action);
    // A trigger's identity in the stored bindings, kept as earlier versions wrote it; not shown text.
    static QString rawValue(ModifierKeyTrigger trigger);
    static std::optional<HotkeyAction> actionFromRawValue(const QString& raw);
    static std::optional<ModifierKeyTrigger> triggerFromRawValue(const QString& raw);
    // The key code and flag a trigger's key has in events; absent for `none`.
    static std::optional<quint32> keyCode(ModifierKeyTrigger trigger);
    static quint64 flag(ModifierKeyTrigger trigger);

    // The four defaults, each with a fresh id; none names a modifier key.
    static QList<HotkeyBinding> defaultBindings();
    static HotkeyBinding defaultBinding(HotkeyAction action);
    // Absent when the data is not a JSON array whose every element is a binding.
    static std::optional<QList<HotkeyBinding>> decodeBindings(const QByteArray& data);
    static QByteArray encodeBindings(const QList<HotkeyBinding>& bindings);

    // Loads the bindings, then sets up the tap.
    explicit MultiHotkeyManager(Dependencies dependencies, QObject* parent = nullptr);
    ~MultiHotkeyManager() override;

    const QList<HotkeyBinding>& hotkeyBindings() const { return m_hotkeyBindings; }
    void setHotkeyBindings(const QList<HotkeyBinding>& bindings);
    bool hasModifierEventTap() const { return m_modifierEventTap != nullptr; }

    void loadBindings();
    void saveBindings();
    void registerModifierEventTap();
    // The tap's callback; always lets the event through.
    bool handleModifierEvent(const EventTapEvent& event);
    void performAction(HotkeyAction action);
    void pasteLastTranscript(bool enhanced);
    void handlePasteResult(const InsertionResult& result, const QString& text);
    void showMainWindow();
    void togglePowerModes();

signals:
    void hotkeyBindingsChanged();

private:
    static QCoro::Task<> pasteEnhanced(QPointer<MultiHotkeyManager> self, QString text);
    void insert(const QString& text);
    void notify(const QString& title, const QString& body);

    Dependencies m_deps;
    QList<HotkeyBinding> m_hotkeyBindings;
    std::unique_ptr<EventTapPort> m_modifierEventTap;
    // Whether the tap last saw each trigger's key go down; empty at every launch.
    std::map<ModifierKeyTrigger, bool> m_modifierKeyPressed;
    std::map<ModifierKeyTrigger, LoneModifierHold> m_holds;
};
