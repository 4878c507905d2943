/*
 * Finds, erases and reports the copies of unreadable data that the various stores leave behind.
 * One table links each preferences key, and the prefix of its copies, to a store; files are found
 * through the preferences, the journals and the record logs. Both the erase and the notice start
 * from find(), which looks afresh at each call. They share the list under toldKey, which holds an
 * identity for each copy already reported, so a change to identity() makes old copies count as
 * new.
 */
#include "services/settings/SetAsideCopies.h"

#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "services/hotkeys/MultiHotkeyManager.h"
#include "services/memory/CommitmentStore.h"
#include "services/memory/NotesManager.h"
#include "services/memory/SaylorenMemoryStore.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/records/CloudUsageMeter.h"
#include "services/records/JournalFile.h"
#include "services/records/PerfStore.h"
#include "services/records/RecordLogFile.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/records/UsageAnalytics.h"
#include "services/text/EditCorrectionLearner.h"
#include "services/text/TriggerWordRules.h"
#include "services/text/UserDictionary.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace {

// A key a store keeps its data under, and the beginning of the keys it copies an unreadable value
// to (none for a key it never copies).
struct StoreKey
{
    SetAsideCopies::Store store;
    QString key;
    QString copyPrefix;
};

const QList<StoreKey>& storeKeys()
{
    using Store = SetAsideCopies::Store;
    // Built on first use, so that the constants of the other classes are not read during static
    // initialisation. A store with several keys has a row for each. For copies the first row with
    // a matching prefix wins, which gives the order meaning if one prefix ever begins another.
    static const QList<StoreKey> keys {
        { Store::history, TranscriptionHistoryStore::historyKey,
            UserDefaults::setAsideKey(TranscriptionHistoryStore::historyKey) },
        { Store::notes, NotesManager::notesKey, NotesManager::notesSetAsidePrefix },
        { Store::tasks, CommitmentStore::kStorageKey, CommitmentStore::kUnreadableKeyPrefix },
        { Store::memory, SaylorenMemoryStore::entriesKey, SaylorenMemoryStore::unreadableEntriesKey },
        { Store::memory, SaylorenMemoryStore::profileKey, {} },
        { Store::dictionary, UserDictionary::replacementsKey,
            UserDictionary::corruptKey(UserDictionary::replacementsKey) },
        { Store::dictionary, UserDictionary::spellingsKey, UserDictionary::corruptKey(UserDictionary::spellingsKey) },
        { Store::triggerRules, TriggerWordRules::defaultsKey, TriggerWordRules::corruptKey },
        { Store::powerModes, PowerModeManager::storageKey, PowerModeManager::corruptDataKey },
        { Store::hotkeys, MultiHotkeyManager::storageKey, UserDefaults::setAsideKey(MultiHotkeyManager::storageKey) },
        { Store::learnedCorrections, EditCorrectionLearner::candidatesKey,
            EditCorrectionLearner::candidatesCorruptKey },
        { Store::usageStatistics, UsageAnalytics::statsKey, UsageAnalytics::corruptKey },
    };
    return keys;
}

// The store whose copies `key` holds, when it is a copy.
std::optional<SetAsideCopies::Store> copyKeyStore(const QString& key)
{
    for (const StoreKey& entry : storeKeys()) {
        // The empty prefix must be skipped: each string starts with it, so the row for the
        // memory's profile would otherwise claim unrelated keys as copies. A prefix is compared
        // rather than a whole key because a store may add something after it.
        if (!entry.copyPrefix.isEmpty() && key.startsWith(entry.copyPrefix))
            return entry.store;
    }
    return std::nullopt;
}

} // namespace

SetAsideCopies::StoreFiles SetAsideCopies::StoreFiles::standard()
{
    // The values follow the order of the fields in StoreFiles: history, performance records, cloud
    // usage, memory. All are strings, so a swap would still compile.
    return { AppPaths::dataDir() + u'/' + TranscriptionHistoryStore::journalFileName, PerfStore::defaultFilePath(),
        CloudUsageMeter::defaultFilePath(), SaylorenMemoryStore::journalFilePath(UserDefaults::standardFilePath()) };
}

SetAsideCopies::SetAsideCopies(UserDefaults& defaults, StoreFiles files)
    : m_defaults(defaults)
    , m_files(std::move(files))
{ }

std::optional<SetAsideCopies::Store> SetAsideCopies::storeOfKey(const QString& key)
{
    // Copies are tried first, so that a key isCopyKey() accepts gets the same store here. A
    // store's own key must match exactly.
    if (const std::optional<Store> store = copyKeyStore(key))
        return store;
    for (const StoreKey& entry : storeKeys()) {
        if (entry.key == key)
            return entry.store;
    }
    return std::nullopt;
}

bool SetAsideCopies::isCopyKey(const QString& key)
{
    return copyKeyStore(key).has_value();
}

QList<SetAsideCopies::Copy> SetAsideCopies::find() const
{
    QList<Copy> copies;
    const QString preferences = m_defaults.filePath();
    for (const QString& key : m_defaults.keys()) {
        if (const std::optional<Store> store = copyKeyStore(key))
            copies.append({ *store, key, preferences });
    }
    // A value file kept aside belongs to its key's store; the preferences file itself holds every setting.
    for (const UserDefaultsFile::SetAsideFile& file : m_defaults.setAsideFiles())
        copies.append({ storeOfKey(file.key).value_or(Store::settings), {}, file.path });
    const std::pair<Store, QString> journals[]
        = { { Store::history, m_files.history }, { Store::memory, m_files.memory } };
    for (const auto& [store, journal] : journals) {
        if (journal.isEmpty())
            continue;
        for (const auto& copy : JournalFile(journal).unreadableCopies())
            copies.append({ store, {}, copy.second });
    }
    const std::pair<Store, QString> logs[]
        = { { Store::performanceRecords, m_files.performanceRecords }, { Store::cloudUsage, m_files.cloudUsage } };
    for (const auto& [store, log] : logs) {
        if (log.isEmpty())
            continue;
        for (const QString& path : RecordLogFile::unreadableCopies(log))
            copies.append({ store, {}, path });
    }
    // Sorts by the order of the Store enumeration, so moving an enumerator changes the order of
    // the result. Being stable, the sort keeps the order of discovery within a store: for the
    // history, copied keys, then value files, then journal copies.
    std::stable_sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.store < b.store; });
    return copies;
}

QList<SetAsideCopies::Copy> SetAsideCopies::eraseAll()
{
    QList<Copy> left;
    QStringList stillTold;
    const QStringList told = m_defaults.stringArray(toldKey).value_or(QStringList());
    // find() returns a finished list, so removing keys inside the loop does not disturb it.
    for (const Copy& copy : find()) {
        if (!copy.key.isEmpty()) {
            m_defaults.remove(copy.key);
        } else if (!QFile::remove(copy.path) && QFileInfo::exists(copy.path)) {
            // Reached only when the removal failed and the file is still there; a file that has
            // vanished in the meantime counts as erased.
            left.append(copy);
            // The erase says what it could not remove; the notice does not tell of it again.
            if (told.contains(identity(copy)))
                stillTold.append(identity(copy));
        }
    }
    // Only files can be in this list, as the copies held in keys were removed above. With nothing
    // to remember, the key goes too instead of holding an empty list.
    if (stillTold.isEmpty())
        m_defaults.remove(toldKey);
    else
        m_defaults.setStringList(toldKey, stillTold);
    return left;
}

QString SetAsideCopies::identity(const Copy& copy) const
{
    if (copy.key.isEmpty())
        return copy.path;
    // The value is wrapped in an array because a JSON document needs an array or object at its
    // root. The hash stands in for the value, so the told list does not repeat the damaged data;
    // its first 16 hex digits are 64 bits of the digest. A new value under the same key gives a
    // new identity and is reported again.
    const QByteArray value = QJsonDocument(QJsonArray { m_defaults.value(copy.key) }).toJson(QJsonDocument::Compact);
    return copy.key + u' '
        + QString::fromLatin1(QCryptographicHash::hash(value, QCryptographicHash::Sha256).toHex().left(16));
}

QList<SetAsideCopies::Copy> SetAsideCopies::takeUntold()
{
    const QStringList told = m_defaults.stringArray(toldKey).value_or(QStringList());
    QStringList stillThere;
    QList<Copy> untold;
    for (const Copy& copy : find()) {
        const QString id = identity(copy);
        if (!told.contains(id))
            untold.append(copy);
        // Collects each copy found, told or not, and so becomes the next told list. If A and B
        // were told and B and C are found, C is returned and the list becomes B and C.
        stillThere.append(id);
    }
    // The preferences are written only when the list differs. The comparison includes order, so
    // the same copies found in another order are stored again.
    if (stillThere.isEmpty())
        m_defaults.remove(toldKey);
    else if (stillThere != told)
        m_defaults.setStringList(toldKey, stillThere);
    return untold;
}

QString SetAsideCopies::storeName(Store store)
{
    switch (store) {
    case Store::settings:
        return QStringLiteral("Settings");
    case Store::history:
        return QStringLiteral("Transcription history");
    case Store::notes:
        return QStringLiteral("Notes");
    case Store::tasks:
        return QStringLiteral("Tasks");
    case Store::memory:
        return QStringLiteral("Memory");
    case Store::dictionary:
        return QStringLiteral("Dictionary");
    case Store::triggerRules:
        return QStringLiteral("Trigger word rules");
    case Store::powerModes:
        return QStringLiteral("Power modes");
    case Store::hotkeys:
        return QStringLiteral("Keyboard shortcuts");
    case Store::learnedCorrections:
        return QStringLiteral("Learned corrections");
    case Store::usageStatistics:
        return QStringLiteral("Usage statistics");
    case Store::performanceRecords:
        return QStringLiteral("Performance records");
    case Store::cloudUsage:
        return QStringLiteral("Cloud usage records");
    }
    // Reached only by a value outside the enumeration; the switch has no default, so that a
    // compiler can report a store without a name.
    return {};
}
