#pragma once

#include <QList>
#include <QString>
#include <optional>

class UserDefaults;

// The copies of stored data that a store could not read and kept aside instead of losing it: the
// preferences file and its value files ("<file>.corrupt-<time>"), the keys of the preferences a store
// copies its unreadable value to, and the unreadable history and memory journals and record logs. This is the one
// place that knows every store's names for them: the erase of local data removes them all, and the
// notice of a damaged store tells of each once.
class SetAsideCopies
{
public:
    // What a copy was kept from, in the order a notice names them.
    enum class Store
    {
        settings,
        history,
        notes,
        tasks,
        memory,
        dictionary,
        triggerRules,
        powerModes,
        hotkeys,
        learnedCorrections,
        usageStatistics,
        performanceRecords,
        cloudUsage
    };

    // The stores kept in files of their own; an empty path is a store that has none.
    struct StoreFiles
    {
        QString history;
        QString performanceRecords;
        QString cloudUsage;
        // The memory's journal.
        QString memory = {};

        // Where the program keeps them.
        static StoreFiles standard();
    };

    struct Copy
    {
        Store store = Store::settings;
        // The key of the preferences that holds the copy; empty for a file of its own.
        QString key;
        // The file that holds the copy: for a key, the preferences file.
        QString path;

        bool operator==(const Copy&) const = default;
    };

    // The key under which the copies already told of are listed.
    static inline const QString toldKey = QStringLiteral("setAsideCopiesTold");

    SetAsideCopies(UserDefaults& defaults, StoreFiles files);

    UserDefaults& defaults() const { return m_defaults; }

    // Every copy still kept, by store.
    QList<Copy> find() const;
    // Removes every copy, and from the list of those told of all but the files that could not be
    // removed, which it gives; a key's removal reaches the disk with the preferences' next write.
    QList<Copy> eraseAll();
    // The copies not told of before; from now on they count as told. Copies that are gone leave the
    // list, so a later copy under a name used before is told of again.
    QList<Copy> takeUntold();

    // The store a key of the preferences belongs to, as its own value or as a copy of it; none for a
    // key no store here sets aside.
    static std::optional<Store> storeOfKey(const QString& key);
    // Whether `key` holds a copy of an unreadable value.
    static bool isCopyKey(const QString& key);
    // The store's name as the user knows it, capitalised to begin a line.
    static QString storeName(Store store);

private:
    // What a copy is remembered by once told of: a file by its path, a key by its name and value, as
    // some stores keep each new copy under the same key.
    QString identity(const Copy& copy) const;

    UserDefaults& m_defaults;
    StoreFiles m_files;
};
