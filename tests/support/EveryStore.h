/*
 * Builds the program's stores over one profile folder and lists ways to damage what they keep
 * there. An entry of storeDamages() is applied to a root first; an EveryStore made over the same
 * root then meets the damage as its stores read their data. The marker written into the damaged
 * bytes lets a test recognise them wherever they end up. ProfileFiles gives both halves the same
 * paths, so the damage lands where the stores look.
 */
#pragma once

#include "core/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/hotkeys/MultiHotkeyManager.h"
#include "services/memory/CommitmentStore.h"
#include "services/memory/NotesStore.h"
#include "services/memory/SaylorenMemoryStore.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/records/AudioRetentionSweep.h"
#include "services/records/CloudUsageMeter.h"
#include "services/records/PerfStore.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/records/UsageAnalytics.h"
#include "services/settings/AppSettings.h"
#include "services/settings/SetAsideCopies.h"
#include "services/text/ActiveBrowserInspector.h"
#include "services/text/EditCorrectionLearner.h"
#include "services/text/TriggerWordRules.h"
#include "services/text/UserDictionary.h"
#include "support/QtWarnings.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeBrowserTabReader.h"
#include "support/fakes/FakeEventTap.h"
#include "support/fakes/FakeFocusedText.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeWorkspace.h"
#include "support/fakes/RecordingUserNotifications.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <functional>

// Where one profile under `root` keeps each store, as the program lays them out.
namespace ProfileFiles {
inline QString preferences(const QString& root)
{
    return root + QStringLiteral("/config/preferences.json");
}
inline QString data(const QString& root, const QString& name)
{
    return root + QStringLiteral("/data/") + name;
}
} // namespace ProfileFiles

// Every store that keeps what it cannot read aside, over one profile under `root`, started as a
// launch starts them: each reads what is on disk when made, the history's copy included.
struct EveryStore
{
    // Members are made in the order they are declared below, whatever the order of this list. A
    // member passed to another's constructor must therefore be declared above it, even one missing
    // from this list, such as focusedText, which corrections takes. damageLogged comes first, so
    // it is in place before a store reads its data and is destroyed after them all.
    EveryStore(const QString& root, Clock& clock)
        : defaults(ProfileFiles::preferences(root), clock)
        , errorLog(defaults, clock)
        , settings(defaults, keychain, clock)
        , usage(defaults, clock)
        , cloudUsage(ProfileFiles::data(root, QStringLiteral("usage-meter.json")),
              CloudUsageMeter::kDefaultMaximumRecords, clock)
        , performance(ProfileFiles::data(root, QStringLiteral("performance-sessions.json")),
              PerfStore::kDefaultMaximumRecords, defaults, clock)
        , dictionary(defaults, clock)
        , corrections(defaults, clock, dictionary, focusedText)
        , history({ defaults, ProfileFiles::data(root, QStringLiteral("Recordings")), {} })
        , audioCleanup({ history, settings, defaults, clock, {} })
        , triggerRules(defaults)
        , powerModes(defaults, clock, workspace, inspector, settings, NotificationCenter::shared())
        , notifications(center, settings, pasteboard)
        // No action runs here, so the services an action looks up are left out.
        , hotkeys({ .defaults = defaults,
              .eventTap = tap,
              .accessibility = accessibility,
              .settings = settings,
              .notifications = notifications,
              .pasteboard = pasteboard })
        , commitments(defaults, clock)
        , memory({ defaults, clock, errorLog, &commitments })
        , notes(defaults, clock, errorLog)
    {
        // The history may still be writing when its constructor returns; after this a test can
        // look at the disk at once.
        history.waitForWrites();
    }

    SetAsideCopies::StoreFiles files() const
    {
        // Filled by position, so the order has to match the fields of StoreFiles. These are the
        // stores with a data file of their own, the same three that storeDamages() damages through
        // inFile.
        return { history.historyFilePath(), performance.filePath(), cloudUsage.filePath() };
    }

    // What the stores log when they find damaged data.
    ExpectQtWarning damageLogged { QStringLiteral("could not be read|unreadable") };
    UserDefaults defaults;
    ErrorLogger errorLog;
    InMemoryKeychainStore keychain;
    AppSettings settings;
    UsageAnalytics usage;
    CloudUsageMeter cloudUsage;
    PerfStore performance;
    UserDictionary dictionary;
    FakeFocusedText focusedText;
    EditCorrectionLearner corrections;
    TranscriptionHistoryStore history;
    AudioRetentionSweep audioCleanup;
    TriggerWordRules triggerRules;
    // This and the two members below must stay above powerModes, which takes workspace and
    // inspector; inspector in turn takes reader.
    FakeWorkspace workspace;
    FakeBrowserTabReader reader;
    ActiveBrowserInspector inspector { workspace, reader };
    PowerModeManager powerModes;
    RecordingUserNotifications center;
    FakePasteboard pasteboard;
    NotificationManager notifications;
    FakeEventTap tap;
    FakeAccessibility accessibility;
    MultiHotkeyManager hotkeys;
    // Declared above memory, which is given a pointer to it.
    CommitmentStore commitments;
    SaylorenMemoryStore memory;
    NotesStore notes;
};

// One store's data, damaged on disk as a start finds it, holding `marker` where the store's own text
// would be.
struct StoreDamage
{
    const char* name;
    // The store the damage belongs to. It is no unique key: history and dictionary each have two
    // entries, told apart by name.
    SetAsideCopies::Store store;
    // Call it with the root an EveryStore will get, before that EveryStore is made, as the stores
    // read the disk in their constructors.
    std::function<void(const QString& root, const QByteArray& marker)> damage;
};

namespace StoreDamageDetail {

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    // The profile may not exist yet, so the parent folders are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// A list cut short in its first record: no store can read it, and the marker is whole in it.
inline QByteArray cutShort(const QByteArray& marker)
{
    // The marker abc gives [{"text":"abc", with the object and the list left open. It is put in as
    // it stands, without JSON escaping.
    return "[{\"text\":\"" + marker + "\",";
}

inline std::function<void(const QString&, const QByteArray&)> underKey(const QString& key)
{
    // The key is captured by value because the function outlives this call, in the static list.
    // The UserDefaults is a temporary that ends with its statement, before an EveryStore opens the
    // same file.
    return [key](const QString& root, const QByteArray& marker) {
        UserDefaults(ProfileFiles::preferences(root)).setData(key, cutShort(marker));
    };
}

inline std::function<void(const QString&, const QByteArray&)> inFile(const QString& name)
{
    return [name](const QString& root, const QByteArray& marker) {
        // The newline makes the cut record a finished line of the file.
        writeFile(ProfileFiles::data(root, name), cutShort(marker) + '\n');
    };
}

} // namespace StoreDamageDetail

// Every store, each damaged its own way; the preferences file as a whole last, since its damage
// takes every value kept in it along.
inline const QList<StoreDamage>& storeDamages()
{
    using Store = SetAsideCopies::Store;
    using namespace StoreDamageDetail;
    // Built at the first call and kept, so the returned reference stays valid for the rest of the
    // program.
    static const QList<StoreDamage> damages {
        { "history", Store::history, inFile(TranscriptionHistoryStore::journalFileName) },
        { "history of an earlier version", Store::history, underKey(TranscriptionHistoryStore::historyKey) },
        { "notes", Store::notes, underKey(NotesManager::notesKey) },
        { "tasks", Store::tasks, underKey(CommitmentStore::kStorageKey) },
        { "memory", Store::memory, underKey(SaylorenMemoryStore::entriesKey) },
        { "word replacements", Store::dictionary, underKey(UserDictionary::replacementsKey) },
        { "spellings", Store::dictionary, underKey(UserDictionary::spellingsKey) },
        { "trigger rules", Store::triggerRules, underKey(TriggerWordRules::defaultsKey) },
        { "power modes", Store::powerModes, underKey(PowerModeManager::storageKey) },
        { "hotkeys", Store::hotkeys, underKey(MultiHotkeyManager::storageKey) },
        { "learned corrections", Store::learnedCorrections, underKey(EditCorrectionLearner::candidatesKey) },
        { "usage statistics", Store::usageStatistics,
            [](const QString& root, const QByteArray& marker) {
                // Stored as a string, where the underKey entries store bytes.
                UserDefaults(ProfileFiles::preferences(root))
                    .setString(UsageAnalytics::statsKey, QString::fromUtf8(cutShort(marker)));
            } },
        { "performance records", Store::performanceRecords, inFile(QStringLiteral("performance-sessions.json")) },
        { "cloud usage", Store::cloudUsage, inFile(QStringLiteral("usage-meter.json")) },
        { "preferences file", Store::settings,
            [](const QString& root, const QByteArray& marker) {
                // First a good profile is written with the marker in two places: in a short
                // setting, and at the end of a notes value longer than kSeparateFileBytes. The
                // inner block ends that UserDefaults before the file is edited underneath it.
                const QString path = ProfileFiles::preferences(root);
                {
                    UserDefaults defaults(path);
                    defaults.setString(QStringLiteral("customEnhancementPrompt"), QString::fromUtf8(marker));
                    // Large enough for a value file of its own beside the preferences file.
                    defaults.setData(
                        NotesManager::notesKey, QByteArray(UserDefaults::kSeparateFileBytes, ' ') + marker);
                }
                QFile file(path);
                if (!file.open(QIODevice::ReadWrite))
                    return;
                QByteArray bytes = file.readAll();
                // Inverting the first byte spoils the start of the file and leaves the rest,
                // marker included, as it was. An opening brace, 0x7B, would become 0x84, which
                // cannot begin JSON text. The length stays the same, so writing from position 0
                // replaces the file exactly.
                bytes[0] = char(~bytes[0]);
                file.seek(0);
                file.write(bytes);
            } },
    };
    return damages;
}
